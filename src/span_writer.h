// The writer of an output file's bytes: it gathers spans of output and writes them to a file
// descriptor with as few calls as it can, or compares them with what a file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform.h"
#include "result.h"

namespace seriesgen {

// Long spans are written from where they are, so they must stay valid until Flush; short ones
// are copied together first, as the system spends more on each span than on copying a few
// hundred bytes. After a failed write every further span is dropped and Flush keeps returning
// that write's error. One writer serves a whole run, so that its buffer is allocated once.
class SpanWriter {
 public:
  SpanWriter() : stage_(new char[kStageSize]) {}
  void Start(int fd) { StartAt(fd, 0); }  // writes to fd from now on, with no error
  // Writes to fd from now on, with no error, all but the first `kept` bytes added: those that
  // the file keeps, after which it is written.
  void StartAt(int fd, int64_t kept);
  // Compares with the size bytes of the regular file fd from now on, instead of writing, a
  // bounded piece at a time: Flush fails with kOutputDiffers at the first byte that differs or
  // lies past the file's end, and with kReadingOutput when the file cannot be read.
  void StartComparing(int fd, int64_t size);
  // Every byte of the file compared was the same, and none is left over.
  bool ComparedWhole() const { return status_.ok() && offset_ == size_; }
  // The bytes at the start of the file compared that are the same as those added.
  int64_t ComparedSame() const { return offset_; }
  void Add(std::string_view span);
  // Room for size more bytes of output, which the caller fills before it adds or flushes
  // anything else; nullptr when the writer cannot stage them so (too many, none, or while the
  // first bytes added are dropped), and after a failed write.
  char* Reserve(size_t size);
  // Writes what was added; the error of the first write that failed since Start, if one did.
  Result<void> Flush();

  // After a write of `written` bytes from the left spans at next, moves past the spans written
  // whole and into the one written in part, so that the next write takes up where it stopped.
  static void SkipWritten(Span*& next, int& left, size_t written);

 private:
  // Room for size bytes at the end of the stage, at most kStageSize, as the last span.
  char* Stage(size_t size);
  // Writes or compares the spans added.
  void Drain();
  // Writes the spans added, and keeps the error of a write that fails.
  void WriteAdded();
  // Compares the spans added with the file, and keeps what differs or fails.
  void CompareAdded();
  Result<void> CompareSpan(std::string_view span);

  static constexpr int kMaxSpans = 1024;
  static constexpr size_t kCopyLimit = 1024;
  static constexpr size_t kStageSize = 512 * 1024;
  int fd_ = -1;
  int64_t kept_ = 0;  // bytes still to be dropped from what is added, when writing
  int count_ = 0;
  Result<void> status_;  // of the writes since Start: the first that failed, if one did
  size_t staged_ = 0;
  Span spans_[kMaxSpans];
  std::unique_ptr<char[]> stage_;
  bool comparing_ = false;
  int64_t offset_ = 0;            // of the next byte compared
  int64_t size_ = 0;              // of the file compared with
  std::unique_ptr<char[]> read_;  // what was read of it, allocated at the first comparison
  int64_t window_start_ = 0;      // the offsets of the bytes in read_
  int64_t window_end_ = 0;
};

}  // namespace seriesgen
