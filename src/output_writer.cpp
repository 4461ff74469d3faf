// Writes one output file: the template copied with the current value in place of the
// placeholder's first occurrence on each line.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "seriesgen.h"

namespace seriesgen {

void SpanWriter::Add(std::string_view span) {
  if (span.empty() || error_ != 0) return;
  if (count_ == kMaxSpans) Flush();
  spans_[count_++] = {const_cast<char*>(span.data()), span.size()};
}

bool SpanWriter::Flush() {
  iovec* next = spans_;
  int left = count_;
  count_ = 0;
  while (left > 0 && error_ == 0) {
    ssize_t written = writev(fd_, next, left);
    if (written < 0) {
      if (errno != EINTR) error_ = errno;
      continue;
    }
    // A short write leaves some spans whole, perhaps one in part, and the rest untouched.
    while (left > 0 && static_cast<size_t>(written) >= next->iov_len) {
      written -= static_cast<ssize_t>(next->iov_len);
      ++next;
      --left;
    }
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + written;
      next->iov_len -= static_cast<size_t>(written);
    }
  }
  return error_ == 0;
}

CopyStatus CopyReplacing(LineReader& in, std::string_view placeholder, std::string_view value,
                         SpanWriter& out) {
  // A line feed ends a line, so a placeholder with one before its last byte never occurs on one
  // line; one that ends with a line feed ends its line when it occurs.
  const size_t feed = placeholder.find('\n');
  const bool can_occur = feed == std::string_view::npos || feed == placeholder.size() - 1;
  const bool occurrence_ends_line = placeholder.back() == '\n';
  bool line_replaced = !can_occur;
  for (;;) {
    const std::string_view data = in.Available();
    if (line_replaced && !data.empty()) {
      bool ends_line = false;
      out.Add(can_occur ? in.TakePiece(ends_line) : data);
      if (!can_occur) in.Consume(data.size());
      line_replaced = !ends_line;
      continue;
    }
    if (!line_replaced) {
      const void* hit = memmem(data.data(), data.size(), placeholder.data(), placeholder.size());
      if (hit != nullptr) {
        const size_t before = static_cast<const char*>(hit) - data.data();
        out.Add(data.substr(0, before));
        out.Add(value);
        in.Consume(before + placeholder.size());
        line_replaced = !occurrence_ends_line;
        continue;
      }
      // The last bytes may begin an occurrence that the next read completes.
      const size_t keep = in.AtEnd() ? 0 : std::min(placeholder.size() - 1, data.size());
      out.Add(data.substr(0, data.size() - keep));
      in.Consume(data.size() - keep);
    }
    if (in.AtEnd()) break;
    // The spans point into the reader's buffer, which the next read may overwrite.
    if (!out.Flush()) return CopyStatus::kWriteError;
    if (!in.Fill()) return CopyStatus::kReadError;
  }
  return out.Flush() ? CopyStatus::kDone : CopyStatus::kWriteError;
}

std::string OutputName(const std::string& base_name, long long file_number) {
  char number[32];
  std::snprintf(number, sizeof number, "%03lld", file_number);
  return base_name + number + ".dat";
}

namespace {

bool SameFile(const struct stat& st, FileId id) {
  return st.st_dev == id.dev && st.st_ino == id.ino;
}

void Report(RunState& state, const char* what, const std::string& name, const char* reason) {
  state.Out->Line(std::string(what) + name + ": " + reason);
}

// Opens the output for writing and empties it, unless it is one of the inputs: it is opened
// without truncation first, so that an input reached under an output's name is never touched.
int CreateOutput(RunState& state, const std::string& name) {
  SetPartialOutput(name.c_str());
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  struct stat st;
  const char* reason = nullptr;
  if (fd < 0 || fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
  } else if (SameFile(st, state.ScriptFile->id()) || SameFile(st, state.BaseFile->id())) {
    reason = "it is an input file";
  } else if (st.st_size > 0 && ftruncate(fd, 0) != 0) {
    reason = std::strerror(errno);
  }
  if (reason == nullptr) return fd;
  SetPartialOutput(nullptr);
  if (fd >= 0) close(fd);
  Report(state, "Unable to create ", name, reason);
  return -1;
}

void RemovePartialOutput(int fd, const std::string& name) {
  close(fd);
  unlink(name.c_str());
  SetPartialOutput(nullptr);
}

}  // namespace

WriteResult WriteOutputFile(RunState& state) {
  const std::string name = OutputName(state.BaseName, state.FileNumber);
  state.Out->Line(name);
  const int fd = CreateOutput(state, name);
  if (fd < 0) return WriteResult::kFailed;
  SpanWriter out(fd);
  const CopyStatus status =
      state.BaseFile->Rewind()
          ? CopyReplacing(*state.BaseFile, state.VariableName, state.ValueLine, out)
          : CopyStatus::kReadError;
  if (status == CopyStatus::kReadError) {
    const char* reason = std::strerror(errno);
    RemovePartialOutput(fd, name);
    Report(state, "Unable to read Base ", state.BaseName + ".dat", reason);
    return WriteResult::kStopRun;
  }
  if (status == CopyStatus::kWriteError) {
    RemovePartialOutput(fd, name);
    Report(state, "Unable to write ", name, std::strerror(out.error()));
    return WriteResult::kFailed;
  }
  // The file is whole once written; only a failed close can still spoil it.
  SetPartialOutput(nullptr);
  if (close(fd) != 0) {
    const char* reason = std::strerror(errno);
    unlink(name.c_str());
    Report(state, "Unable to write ", name, reason);
    return WriteResult::kFailed;
  }
  return WriteResult::kWritten;
}

}  // namespace seriesgen
