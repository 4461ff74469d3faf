// Writes one output file: the template copied with the current value in place of the
// placeholder's first occurrence on each line.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
    SkipWritten(next, left, static_cast<size_t>(written));
  }
  return error_ == 0;
}

// A short write leaves some spans whole, perhaps one in part, and the rest untouched.
void SpanWriter::SkipWritten(iovec*& next, int& left, size_t written) {
  while (left > 0 && written >= next->iov_len) {
    written -= next->iov_len;
    ++next;
    --left;
  }
  if (left > 0) {
    next->iov_base = static_cast<char*>(next->iov_base) + written;
    next->iov_len -= written;
  }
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
                      std::string_view value, bool& line_replaced, bool& found, SpanWriter& out) {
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
    found = true;
    at = run = hit + placeholder.size();
    line_replaced = !occurrence_ends_line;
  }
  out.Add({run, static_cast<size_t>(at - run)});
  return at - data.data();
}

}  // namespace

namespace {

// A write from a mapping faults when the file has lost the pages it maps: that is the input
// changing, not the output failing.
CopyStatus WriteFailure(const LineReader& in, const SpanWriter& out) {
  return in.mapped() && out.error() == EFAULT ? CopyStatus::kInputChanged : CopyStatus::kWriteError;
}

}  // namespace

CopyStatus CopyReplacing(LineReader& in, std::string_view placeholder, std::string_view value,
                         SpanWriter& out, bool* found) {
  if (in.reach() <= placeholder.size()) {
    errno = EINVAL;
    return CopyStatus::kReadError;
  }
  // A line feed ends a line, so a placeholder with one before its last byte never occurs on one
  // line, and the input is copied as it is.
  const size_t feed = placeholder.find('\n');
  const bool can_occur = feed == std::string_view::npos || feed == placeholder.size() - 1;
  bool line_replaced = false;
  bool any = false;
  for (;;) {
    const std::string_view data = in.Available();
    if (can_occur) {
      in.Consume(ReplaceInChunk(data, in.AtEnd(), placeholder, value, line_replaced, any, out));
    } else {
      out.Add(data);
      in.Consume(data.size());
    }
    if (in.AtEnd()) break;
    // The spans may point into the reader's buffer, which the next read may overwrite.
    if (!out.Flush()) return WriteFailure(in, out);
    if (!in.Fill()) return CopyStatus::kReadError;
  }
  if (!out.Flush()) return WriteFailure(in, out);
  if (found != nullptr) *found = any;
  // A file cut inside its last mapped page reads as zeros there, and one that grew or was
  // rewritten reads as neither state: only the size and the time of change tell.
  return in.Unchanged() ? CopyStatus::kDone : CopyStatus::kInputChanged;
}

std::string TemplateName(const RunState& state) {
  return state.Extension.empty() ? state.BaseName : state.BaseName + "." + state.Extension;
}

std::string OutputName(const RunState& state) {
  std::string name;
  if (state.OutputDir.empty()) {
    name = state.BaseName;
  } else {
    name = state.OutputDir;
    if (name.back() != '/') name += '/';
    const size_t slash = state.BaseName.rfind('/');
    name += slash == std::string::npos ? state.BaseName : state.BaseName.substr(slash + 1);
  }
  char number[32];
  std::snprintf(number, sizeof number, "%0*lld", state.Width, state.FileNumber);
  name += number;
  if (!state.Extension.empty()) name += "." + state.Extension;
  return name;
}

namespace {

bool SameFile(const struct stat& st, FileId id) {
  return st.st_dev == id.dev && st.st_ino == id.ino;
}

bool IsInput(const RunState& state, const struct stat& st) {
  return SameFile(st, state.ScriptFile->id()) || SameFile(st, state.BaseFile->id());
}

void Report(RunState& state, const char* what, const std::string& name, const char* reason) {
  state.Out->Line(std::string(what) + name + ": " + reason);
}

// Opens an output that exists already, without emptying it. A symbolic link is followed (its
// target is the file written, created if missing) and target is set to the path of that file,
// so that a partial file can be removed while the user's link stays.
int OpenExistingOutput(const std::string& name, std::string& target) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0 || errno != ELOOP) return fd;
  const int linked = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (linked < 0) return -1;
  char* resolved = realpath(name.c_str(), nullptr);
  if (resolved == nullptr) {
    const int saved_errno = errno;
    close(linked);
    errno = saved_errno;
    return -1;
  }
  target = resolved;
  std::free(resolved);
  return linked;
}

// Why an existing output must not be written, or nullptr when it may be: it is an input, or the
// file standard output goes to. The file is emptied only once it is known to be neither.
const char* CheckExistingOutput(RunState& state, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  if (IsInput(state, st)) return "it is an input file";
  const std::optional<FileId>& out = state.Out->file();
  if (out && SameFile(st, *out)) return "it is standard output";
  if (st.st_size > 0 && ftruncate(fd, 0) != 0) return std::strerror(errno);
  return nullptr;
}

// Opens the output for writing, empty, unless it is one of the inputs or standard output. A file
// that the exclusive open creates is new, so it is none of them. An existing one is opened
// without truncation first, so that an input reached under an output's name is never touched.
int CreateOutput(RunState& state, const std::string& name, std::string& target) {
  target.clear();
  BeginPartialOutput(name.c_str());
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    OwnPartialOutput(fd, nullptr);
    return fd;
  }
  const char* reason = nullptr;
  if (errno != EEXIST) {
    reason = std::strerror(errno);
  } else if ((fd = OpenExistingOutput(name, target)) < 0) {
    // An input that may not be written (read-only, or on a read-only mount) is still an input.
    const int saved_errno = errno;
    struct stat st;
    reason = stat(name.c_str(), &st) == 0 && IsInput(state, st) ? "it is an input file"
                                                                : std::strerror(saved_errno);
  } else {
    reason = CheckExistingOutput(state, fd);
  }
  if (reason == nullptr) {
    OwnPartialOutput(fd, target.empty() ? nullptr : target.c_str());
    return fd;
  }
  EndPartialOutput();
  if (fd >= 0) close(fd);
  Report(state, "Unable to create ", name, reason);
  return -1;
}

void RemovePartialOutput(int fd) {
  DiscardPartialOutput();
  EndPartialOutput();
  close(fd);
}

}  // namespace

WriteResult WriteOutputFile(RunState& state) {
  const std::string name = OutputName(state);
  state.Out->Line(name);
  std::string target;
  const int fd = CreateOutput(state, name, target);
  if (fd < 0) return WriteResult::kFailed;
  SpanWriter& out = state.Writer;
  out.Start(fd);
  // Whether the placeholder occurs is found once, on the first file copied whole.
  bool found = true;
  const CopyStatus status =
      state.BaseFile->Rewind()
          ? CopyGuardingTemplate(*state.BaseFile, state.VariableName, state.ValueLine, out,
                                 state.PlaceholderChecked ? nullptr : &found)
          : CopyStatus::kReadError;
  if (status == CopyStatus::kReadError || status == CopyStatus::kInputChanged) {
    const char* reason =
        status == CopyStatus::kReadError ? std::strerror(errno) : "it changed while it was read";
    RemovePartialOutput(fd);
    Report(state, "Unable to read Base ", TemplateName(state), reason);
    return WriteResult::kStopRun;
  }
  if (status == CopyStatus::kWriteError) {
    RemovePartialOutput(fd);
    Report(state, "Unable to write ", name, std::strerror(out.error()));
    return WriteResult::kFailed;
  }
  if (!state.PlaceholderChecked) {
    state.PlaceholderChecked = true;
    if (!found) {
      TellStandardError("warning: " + state.VariableName + " does not occur in " +
                        TemplateName(state) + "; every file is a copy of it");
    }
  }
  // The file is whole once written; only a failed close can still spoil it.
  EndPartialOutput();
  if (close(fd) != 0) {
    const char* reason = std::strerror(errno);
    unlink(target.empty() ? name.c_str() : target.c_str());
    Report(state, "Unable to write ", name, reason);
    return WriteResult::kFailed;
  }
  return WriteResult::kWritten;
}

}  // namespace seriesgen
