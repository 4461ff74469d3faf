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

void SpanWriter::Start(int fd) {
  fd_ = fd;
  count_ = 0;
  error_ = 0;
  staged_ = 0;
}

void SpanWriter::Add(std::string_view span) {
  if (span.empty() || error_ != 0) return;
  if (span.size() > kCopyLimit) {
    if (count_ == kMaxSpans) Flush();
    spans_[count_++] = {const_cast<char*>(span.data()), span.size()};
    return;
  }
  if (count_ == kMaxSpans || staged_ + span.size() > kStageSize) Flush();
  char* at = stage_.get() + staged_;
  std::memcpy(at, span.data(), span.size());
  staged_ += span.size();
  iovec* last = count_ > 0 ? &spans_[count_ - 1] : nullptr;
  if (last != nullptr && static_cast<char*>(last->iov_base) + last->iov_len == at) {
    last->iov_len += span.size();
  } else {
    spans_[count_++] = {at, span.size()};
  }
}

bool SpanWriter::Flush() {
  iovec* next = spans_;
  int left = count_;
  count_ = 0;
  staged_ = 0;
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

namespace {

// glibc's memmem steps byte by byte through the input for short placeholders, while memchr finds
// their first byte many bytes at a time. When that byte keeps turning up without the rest, the
// search goes on with memmem, whose worst case stays linear.
const char* FindPlaceholder(std::string_view data, std::string_view placeholder) {
  constexpr int kMissesBeforeMemmem = 16;
  const char* at = data.data();
  const char* const end = data.data() + data.size();
  for (int misses = 0; static_cast<size_t>(end - at) >= placeholder.size(); ++misses) {
    if (misses == kMissesBeforeMemmem) {
      return static_cast<const char*>(memmem(at, end - at, placeholder.data(), placeholder.size()));
    }
    at = static_cast<const char*>(
        std::memchr(at, placeholder[0], end - at - placeholder.size() + 1));
    if (at == nullptr) return nullptr;
    if (std::memcmp(at + 1, placeholder.data() + 1, placeholder.size() - 1) == 0) return at;
    ++at;
  }
  return nullptr;
}

// Copies data, the available input, replacing the first occurrence of the placeholder on each
// line, and returns how much of it was used: all of it at the end of the input, otherwise all
// but the last bytes when they may begin an occurrence that more input completes. The bytes
// between two occurrences go out as one span.
size_t ReplaceInChunk(std::string_view data, bool at_end, std::string_view placeholder,
                      std::string_view value, bool& line_replaced, SpanWriter& out) {
  const bool occurrence_ends_line = placeholder.back() == '\n';
  const char* const end = data.data() + data.size();
  const char* run = data.data();  // the first byte not yet written
  const char* at = run;           // the first byte not yet searched
  for (;;) {
    if (line_replaced) {
      const char* feed = static_cast<const char*>(std::memchr(at, '\n', end - at));
      if (feed == nullptr) {
        at = end;
        break;
      }
      at = feed + 1;
      line_replaced = false;
    }
    const char* hit = FindPlaceholder({at, static_cast<size_t>(end - at)}, placeholder);
    if (hit == nullptr) {
      at = end - (at_end ? 0 : std::min<size_t>(placeholder.size() - 1, end - at));
      break;
    }
    out.Add({run, static_cast<size_t>(hit - run)});
    out.Add(value);
    at = run = hit + placeholder.size();
    line_replaced = !occurrence_ends_line;
  }
  out.Add({run, static_cast<size_t>(at - run)});
  return at - data.data();
}

}  // namespace

CopyStatus CopyReplacing(LineReader& in, std::string_view placeholder, std::string_view value,
                         SpanWriter& out) {
  // A line feed ends a line, so a placeholder with one before its last byte never occurs on one
  // line, and the input is copied as it is.
  const size_t feed = placeholder.find('\n');
  const bool can_occur = feed == std::string_view::npos || feed == placeholder.size() - 1;
  bool line_replaced = false;
  for (;;) {
    const std::string_view data = in.Available();
    if (can_occur) {
      in.Consume(ReplaceInChunk(data, in.AtEnd(), placeholder, value, line_replaced, out));
    } else {
      out.Add(data);
      in.Consume(data.size());
    }
    if (in.AtEnd()) break;
    // The spans may point into the reader's buffer, which the next read may overwrite.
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

// Opens the output for writing and empties it, unless it is one of the inputs. A file that the
// open creates is new, so it is none of them. An existing one is opened without truncation
// first, so that an input reached under an output's name is never touched.
int CreateOutput(RunState& state, const std::string& name) {
  SetPartialOutput(name.c_str());
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) return fd;
  const char* reason = nullptr;
  struct stat st;
  if (errno != EEXIST) {
    reason = std::strerror(errno);
  } else if ((fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666)) < 0 ||
             fstat(fd, &st) != 0) {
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
  SpanWriter& out = state.Writer;
  out.Start(fd);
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
