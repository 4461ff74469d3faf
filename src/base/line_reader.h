// The reader of one input file, shared by the table and the template: it hands out the bytes it
// holds without copying them and never holds more than a bounded amount, so that lines of any
// length stream through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/platform.h"
#include "base/result.h"

namespace seriesgen {

// Reads through a buffer, or maps a regular file a window at a time, which spares copying every
// byte into the buffer. A 0x1A byte that is the very last byte of the input is an old
// end-of-file mark: it is held back until more data shows it is not last, and then dropped.
class LineReader {
 public:
  // Reads fd through a buffer of capacity bytes, at least two: room for a held 0x1A and one more.
  LineReader(Descriptor fd, FileId id, size_t capacity);
  // Maps fd, a regular file of size bytes, each window reaching window bytes past the first byte
  // not yet consumed.
  LineReader(Descriptor fd, FileId id, int64_t size, size_t window);
  ~LineReader() { Unmap(); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens path for reading; a directory counts as a file that cannot be opened (EISDIR). With a
  // window, a regular file larger than the buffer is read into a buffer of its size when it has
  // at most whole bytes, and otherwise mapped a window at a time if it can be. Anything else is
  // read through the buffer.
  static Result<std::unique_ptr<LineReader>> Open(const std::string& path, size_t capacity,
                                                  size_t window = 0, size_t whole = 0);
  // Reads fd, which it takes over, through a buffer.
  static Result<std::unique_ptr<LineReader>> Adopt(Descriptor fd, size_t capacity);

  FileId id() const { return id_; }
  // The descriptor read, which stays open as long as the reader.
  int fd() const { return fd_.get(); }
  // The offset in the input of the first available byte.
  int64_t position() const {
    return (window_ > 0 ? map_offset_ : buffer_offset_) + static_cast<int64_t>(begin_);
  }
  bool mapped() const { return window_ > 0; }
  // The most bytes that can be available at once: the buffer's capacity or the window's size.
  size_t reach() const { return window_ > 0 ? window_ : capacity_; }

  // False when the input is a regular file whose size or time of change differs from what they
  // were when this pass started, and this pass read it rather than serving it from the buffer.
  bool Unchanged() const;
  // Takes the file's size and times as they are now, and whether it is a regular file; before a
  // pass reads anything.
  void Restamp();
  // This pass serves the input from the buffer, reading nothing.
  bool from_memory() const { return from_memory_; }
  // The input is whole in the buffer, so the next pass is served from it.
  bool held_whole() const { return window_ == 0 && !moved_ && at_end_; }
  // The whole input, while it is held whole: what every pass serves. It does not change until
  // the reader reads again, so threads may copy it at once.
  std::string_view whole() const { return {data_, end_}; }

  // The bytes read and not yet consumed; empty when Fill is needed.
  std::string_view Available() const { return {data_ + begin_, end_ - begin_}; }
  void Consume(size_t count) { begin_ += count; }

  // Consumes and returns the available bytes up to and including the next line feed, or all of
  // them when they hold none; ends_line tells which.
  std::string_view TakePiece(bool& ends_line);

  // True once the input is exhausted and everything read is available.
  bool AtEnd() const { return at_end_; }

  // Lets at least reach bytes be available at once, before anything is read: a larger buffer,
  // or a wider window.
  void Widen(size_t reach);

  // Makes more input available after the available bytes, which may move: views handed out
  // earlier are then invalid. Fails on a read error, and also when the available bytes already
  // fill the buffer or the window, so that no more can be added (ENOBUFS).
  Result<void> Fill();

  // Goes back to the start of the input. An input that fit in the buffer whole is served from it
  // again. Any other is read again as it is now: its size and times are taken afresh. Fails when
  // the input cannot be read again.
  Result<void> Rewind();

 private:
  Result<void> ReadMore();
  Result<void> MapNext();
  void Unmap();

  Descriptor fd_;
  FileId id_;
  bool regular_ = false;
  FileStamp stamp_;             // of a regular file, when this pass started
  const char* data_ = nullptr;  // the buffer, or the mapped window
  size_t begin_ = 0;            // first available byte
  size_t end_ = 0;              // one past the last available byte
  bool at_end_ = false;         // the input is exhausted

  // Reading through the buffer.
  size_t capacity_ = 0;
  std::unique_ptr<char[]> buffer_;
  bool held_mark_ = false;     // buffer_[end_] is a 0x1A that may be the last byte
  bool moved_ = false;         // the buffer no longer starts at the input's start
  bool from_memory_ = false;   // this pass serves the input from the buffer, reading nothing
  int64_t buffer_offset_ = 0;  // the offset in the input of buffer_[0]

  // Mapping the file.
  size_t window_ = 0;  // not zero when mapped
  int64_t file_size_ = 0;
  int64_t map_offset_ = 0;  // where in the file the window starts
  size_t map_length_ = 0;
};

// How a template is read: held whole when it has at most `whole` bytes, else mapped a window of
// 2 MiB at a time, or (a file that cannot be mapped) read through a buffer of 128 KiB; the
// buffer of one held whole is no larger than it.
Result<std::unique_ptr<LineReader>> OpenTemplateReader(const std::string& path, size_t whole);

}  // namespace seriesgen
