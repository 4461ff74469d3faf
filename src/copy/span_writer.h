// The sink that the copy of the template goes into, of two kinds: a writer, which gathers spans
// of output and writes them to a file descriptor with as few calls as it can, and a comparer,
// which tells whether a file already holds those bytes. The comparer of a file's bytes serves the
// manifest too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/platform.h"
#include "base/result.h"

namespace seriesgen {

// Only a regular file with data may already hold the bytes it would be given; anything else (an
// empty file, a FIFO, a device) is written without being compared.
inline bool MayCompare(const FileInfo& info) {
  return info.kind == FileKind::kRegular && info.stamp.size > 0;
}

// Compares bytes, given in order, with what a regular file of a known size holds from its start,
// reading it a window at a time. Where the bytes differ, or go past the file's end, is an answer,
// not a failure: only a read that fails is one.
class FileComparer {
 public:
  void Start(int fd, int64_t size);
  // Compares bytes, which follow those compared so far; nothing once they differ.
  Result<void> Compare(std::string_view bytes);
  // The bytes at the file's start that are the same as those compared.
  int64_t same() const { return same_; }
  bool differs() const { return differs_; }
  // Every byte compared was the same, and the file holds no more.
  bool whole() const { return !differs_ && same_ == size_; }

 private:
  static constexpr size_t kReadSize = 64 * 1024;
  int fd_ = -1;
  int64_t size_ = 0;
  int64_t same_ = 0;
  bool differs_ = false;
  std::unique_ptr<char[]> read_;  // what was read of it, allocated at the first comparison
  int64_t window_start_ = 0;      // the offsets of the bytes in read_
  int64_t window_end_ = 0;
};

// Long spans are written from where they are, so they must stay valid until Flush; short ones
// are copied together first, as the system spends more on each span than on copying a few
// hundred bytes. After a failed write every further span is dropped and Flush keeps returning
// that write's error. One sink serves a whole run, so that its buffer is allocated once.
class SpanWriter {
 public:
  SpanWriter() : stage_(new char[kStageSize]) {}
  void Start(int fd) { StartAt(fd, 0); }  // writes to fd from now on, with no error
  // Writes to fd from now on, with no error, all but the first `kept` bytes added: those that
  // the file keeps, after which it is written.
  void StartAt(int fd, int64_t kept);
  // Compares with the size bytes of the regular file fd from now on, instead of writing. Once
  // they differ, what is added is dropped, and settled() tells that the copy may stop; Flush
  // fails only when the file cannot be read (Error::What::kReadingOutput).
  void StartComparing(int fd, int64_t size);
  // What the comparison found.
  const FileComparer& comparison() const { return comparer_; }
  // Nothing more that is added can change the outcome: the comparison differs.
  bool settled() const { return comparing_ && comparer_.differs(); }
  // Drops everything added from now on, for a copy that is only scanned.
  void StartDiscarding() { StartAt(-1, INT64_MAX); }
  void Add(std::string_view span);
  // Room for size more bytes of output, which the caller fills before it adds or flushes
  // anything else; nullptr when the sink cannot stage them so (too many, none, or while the
  // first bytes added are dropped), and after a failed write.
  char* Reserve(size_t size);
  // Writes or compares what was added; the error of the first write or read that failed since
  // Start, if one did.
  Result<void> Flush();

  // After a write of `written` bytes from the left spans at next, moves past the spans written
  // whole and into the one written in part, so that the next write takes up where it stopped.
  static void SkipWritten(Span*& next, int& left, size_t written);

 private:
  // Room for size bytes at the end of the stage, at most kStageSize, as the last span.
  char* Stage(size_t size);
  // Writes or compares the spans added. Called seldom, it is kept out of line, so that the fast
  // paths of Add and Stage, which run for every span, save no registers for its loops.
  [[gnu::noinline]] void Drain();
  // Writes the spans added, and keeps the error of a write that fails.
  void WriteAdded();
  // Compares the spans added with the file, and keeps the error of a read that fails.
  void CompareAdded();

  static constexpr int kMaxSpans = 1024;
  static constexpr size_t kCopyLimit = 1024;
  static constexpr size_t kStageSize = 512 * 1024;
  int fd_ = -1;
  int64_t kept_ = 0;  // bytes still to be dropped from what is added, when writing
  int count_ = 0;
  Result<void> status_;  // of the writes since Start: the first that failed, if one did
  // What is added is dropped: a write or read failed, or the comparison differs. It follows from
  // status_ and the comparison, and is kept as one flag because Add tests it for every span.
  bool dropping_ = false;
  size_t staged_ = 0;
  Span spans_[kMaxSpans];
  std::unique_ptr<char[]> stage_;
  bool comparing_ = false;
  FileComparer comparer_;
};

}  // namespace seriesgen
