// Standard output, which carries the run's record: the credit line, the names of the output
// files and the messages; the same buffered stream carries the manifest's rows. And standard
// error, for what is not part of that record.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/line_reader.h"
#include "base/platform.h"
#include "base/result.h"
#include "copy/span_writer.h"

namespace seriesgen {

// Buffered: line by line on a terminal, otherwise written at least every tenth of a second, and
// whenever the run may wait for its input. It remembers its first error and drops what follows,
// so that the run goes on whatever becomes of standard output. The buffer is fixed, so that the
// cleanup after an interruption can write what is pending.
class StandardOutput {
 public:
  explicit StandardOutput(int fd);
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;
  // Adds a line, and writes what is buffered when it is due.
  void Line(std::string_view text);
  // Adds a line without writing anything, unless it is longer than the buffer or finds it full.
  void Append(std::string_view text);
  // Writes what is buffered unless a line of size bytes fits after it.
  void MakeRoom(size_t size) {
    if (used_ + size + 1 > kBufferSize) Flush();
  }
  // Writes what is buffered when a tenth of a second has passed since it was last written, or
  // at once on a terminal.
  void FlushIfDue();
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
  // fd is a regular file, emptied or of size bytes, whose writing starts at its start: a write
  // that fails cuts it back to the end of its last whole line, so that no torn line is left.
  void CutBackOnFailure() { cut_back_ = true; }
  // The regular file of size bytes that fd is keeps what it holds where the lines are the same:
  // they are compared with it, and at the first byte that differs it is cut there and written
  // on; what is left past the last line is cut off when the lines end, also by the cleanup after
  // an interruption. A file that holds the lines already is left untouched.
  void CompareWith(int64_t size);
  // What the file holds is about to stop being what its lines describe: the lines pending are
  // compared, and the file is cut where they end or differ, so that none of its old lines past
  // the same ones is left. What is pending is written on as the file is written on.
  void CutAtFirstDifference();
  // Writes what is buffered with write(2) alone: safe in a signal handler.
  void WritePending() const;
  // Standard output is the terminal that the progress line is drawn on: the line is cleared
  // before each write, so that no name lands in the middle of it.
  void SharesTerminalWithProgress() { clears_progress_ = true; }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;
  bool WriteAll(std::string_view text);
  // Takes pending lines that are the same as the file's as written, until one differs.
  void ComparePending();
  // Compares bytes, which go where the file stands, with what the file holds there while the
  // lines are compared, and moves where the next write goes past those that are the same,
  // adding them to counted when given; stops comparing where they differ. How many were the
  // same.
  size_t PassOverSame(std::string_view bytes, std::atomic<size_t>* counted);
  // The lines differ from the file's from offset_ on: it is cut there before they are written.
  void StopComparing();
  // The bytes of text, written at offset_, have gone out.
  void Wrote(std::string_view text);
  // A write failed: a file that may be cut loses its torn last line.
  void Failed(const Error& error);
  int fd_;
  bool line_buffered_;
  bool discarded_ = false;
  Result<void> status_;  // of the writes since the start: the first that failed, if one did
  std::optional<FileId> file_;
  long long last_flush_ns_ = 0;
  bool cut_back_ = false;
  bool clears_progress_ = false;
  // The lines so far are the same as the file's, and what it holds past them is cut off when
  // they end; a handler reads it.
  std::atomic<bool> comparing_{false};
  int64_t file_size_ = 0;  // of the file compared with
  int64_t offset_ = 0;     // in the file, of the next byte of the lines
  int64_t lines_end_ = 0;  // in the file, after the last whole line written or kept
  FileComparer comparer_;
  // buffer_[written_, used_) is pending; a handler may read both at any time.
  std::atomic<size_t> written_{0};
  std::atomic<size_t> used_{0};
  std::unique_ptr<char[]> buffer_;
};

// Writes "seriesgen: " and text as one line to standard error, for what is not part of the
// run's record on standard output: warnings, and failures of standard output itself.
void TellStandardError(const std::string& text);
// Writes line and a line end to standard error as they are, clearing the progress line first.
void WriteErrorLine(std::string_view line);

// The line on a terminal's standard error that tells how far the run is: rows done, the total
// where it is known, the rate and the time left. It is drawn anew at most ten times a second,
// and cleared before anything else is written to that terminal, to be drawn again after the next
// row; and cleared at the end. Nothing is drawn where standard error is no terminal.
class ProgressLine {
 public:
  ProgressLine() = default;
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { End(); }
  // Starts the line, where standard error is a terminal: rows is how many the run has, or 0 when
  // that is not known; then table_size, when not 0, is the size of the table, whose reader tells
  // how far it is read. False when nothing is drawn.
  bool Start(long long rows, const LineReader* table, int64_t table_size);
  // The row of that number is done, and those before it.
  void RowDone(long long number) {
    if (started_) Update(number);
  }
  // Clears the line and draws it no more.
  void End();

 private:
  void Update(long long number);
  void Draw();
  // Puts the line together from the counts.
  void Compose(long long now_ns);
  bool started_ = false;
  long long rows_done_ = 0;
  long long rows_ = 0;
  const LineReader* table_ = nullptr;
  int64_t table_size_ = 0;
  long long start_ns_ = 0;
  long long composed_ns_ = 0;
  std::string text_;
};

// Clears the progress line where one is drawn, so that a line can be written to the terminal:
// safe in a signal handler.
void ClearProgressLine();

}  // namespace seriesgen
