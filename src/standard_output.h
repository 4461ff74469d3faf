// Standard output, which carries the run's record: the credit line, the names of the output
// files and the messages; and standard error, for what is not part of that record.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform.h"
#include "result.h"

namespace seriesgen {

// Buffered: line by line on a terminal, otherwise written at least every tenth of a second, and
// whenever the run may wait for its input. It remembers its first error and drops what follows,
// so that the run goes on whatever becomes of standard output. The buffer is fixed, so that the
// cleanup after an interruption can write what is pending.
class StandardOutput {
 public:
  explicit StandardOutput(int fd);
  void Line(std::string_view text);
  void Flush();
  // Standard output fails from the start with error.
  void MarkBroken(const Error& error) { status_ = error; }
  // Drops what is buffered and everything that follows, without an error.
  void Discard();
  // Writes what is buffered and closes the descriptor; the first error since the start, if any.
  Result<void> Close();
  // True when standard output is the regular file or FIFO id.
  bool GoesTo(FileId id) const { return file_.has_value() && SameFile(*file_, id); }
  int fd() const { return fd_; }
  // The regular file of size bytes that fd is keeps what it holds where the lines are the same:
  // they are compared with it, and written from the first that differs on; what is left past the
  // last is cut off when the lines end, also by the cleanup after an interruption. A file that
  // holds the lines already is left untouched.
  void CompareWith(int64_t size);
  // Writes what is buffered with write(2) alone: safe in a signal handler.
  void WritePending() const;

 private:
  static constexpr size_t kBufferSize = 64 * 1024;
  bool WriteAll(std::string_view text);
  // Takes pending lines that are the same as the file's as written, until one differs.
  void ComparePending();
  int fd_;
  bool line_buffered_;
  bool discarded_ = false;
  Result<void> status_;  // of the writes since the start: the first that failed, if one did
  std::optional<FileId> file_;
  long long last_flush_ns_ = 0;
  volatile bool cut_ = false;  // what the file holds past the lines is cut off
  bool comparing_ = false;     // the lines so far are the same as the file's
  int64_t file_size_ = 0;      // of the file compared with
  int64_t offset_ = 0;         // in the file, of the next byte of the lines
  std::unique_ptr<char[]> read_;
  // buffer_[written_, used_) is pending; a handler may read both at any time.
  volatile size_t written_ = 0;
  volatile size_t used_ = 0;
  std::unique_ptr<char[]> buffer_;
};

// Writes "seriesgen: " and text as one line to standard error, for what is not part of the
// run's record on standard output: warnings, and failures of standard output itself.
void TellStandardError(const std::string& text);

}  // namespace seriesgen
