// The buffered input shared by the table and the template readers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "seriesgen.h"

namespace seriesgen {

namespace {
constexpr char kEndOfFileMark = 0x1A;
}

LineReader::LineReader(int fd, FileId id, size_t capacity)
    : fd_(fd), id_(id), capacity_(capacity), buffer_(new char[capacity]) {}

// The reader owns the descriptor it was given, so the caller must not close it too.
LineReader::~LineReader() { close(fd_); }

std::unique_ptr<LineReader> LineReader::Open(const std::string& path, size_t capacity) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Taken from the open descriptor, so the identity is that of the file being read even if the
  // path changes.
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<LineReader>(fd, FileId{st.st_dev, st.st_ino}, capacity);
}

// The piece keeps its newline; without one, all available data is taken and ends_line is false.
std::string_view LineReader::TakePiece(bool& ends_line) {
  const std::string_view data = Available();
  const void* feed = std::memchr(data.data(), '\n', data.size());
  ends_line = feed != nullptr;
  const size_t size = ends_line ? static_cast<const char*>(feed) - data.data() + 1 : data.size();
  Consume(size);
  return data.substr(0, size);
}

// False means a read error; the end of input returns true with at_end_ set.
bool LineReader::Fill() {
  if (at_end_) return true;
  const size_t held = held_mark_ ? 1 : 0;
  // Moving the unread bytes down overwrites the input's start, so Rewind must then seek.
  if (end_ + held == capacity_) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ + held - begin_);
    end_ -= begin_;
    begin_ = 0;
    moved_ = true;
  }
  ssize_t count;
  do {
    count = read(fd_, buffer_.get() + end_ + held, capacity_ - end_ - held);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return false;
  read_any_ = true;
  if (count == 0) {
    at_end_ = true;
    held_mark_ = false;
    whole_in_buffer_ = !moved_;
    return true;
  }
  end_ += held + count;
  // A mark ending the data is held just past end_ until the next read: "ab" plus mark gives end_
  // 2, and 3 more bytes make it 6; at the end it is dropped.
  held_mark_ = buffer_[end_ - 1] == kEndOfFileMark;
  if (held_mark_) --end_;
  return true;
}

bool LineReader::Rewind() {
  // Needs no seek, so it works for a pipe too.
  if (whole_in_buffer_) {
    begin_ = 0;
    return true;
  }
  if (!read_any_) return true;
  if (lseek(fd_, 0, SEEK_SET) < 0) return false;
  begin_ = end_ = 0;
  held_mark_ = at_end_ = moved_ = false;
  return true;
}

}  // namespace seriesgen
