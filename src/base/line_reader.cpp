// The reader of an input: a buffer or a mapped window over it, filled on demand.
#include "base/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace seriesgen {

namespace {

constexpr char kEndOfFileMark = 0x1A;

// The stamp of fd if it is a regular file.
std::optional<FileStamp> StampOf(int fd) {
  const Result<FileInfo> info = DescribeFile(fd);
  if (!info.ok() || info->kind != FileKind::kRegular) return std::nullopt;
  return info->stamp;
}

// What the input open as fd is: no directory, which has no bytes to read.
Result<FileInfo> DescribeInput(int fd) {
  const Result<FileInfo> info = DescribeFile(fd);
  if (info.ok() && info->kind != FileKind::kDirectory) return info;
  return info.ok() ? Error{EISDIR} : info.error();
}

}  // namespace

// The buffer has one byte more than its capacity, so that an input of exactly the capacity is
// found to end without a byte of it being dropped, and can be served from the buffer again.
LineReader::LineReader(Descriptor fd, FileId id, size_t capacity)
    : fd_(std::move(fd)), id_(id), capacity_(capacity + 1), buffer_(new char[capacity + 1]) {
  data_ = buffer_.get();
  Restamp();
}

LineReader::LineReader(Descriptor fd, FileId id, int64_t size, size_t window)
    : fd_(std::move(fd)), id_(id), at_end_(size == 0), window_(window), file_size_(size) {
  Restamp();
}

Result<std::unique_ptr<LineReader>> LineReader::Open(const std::string& path, size_t capacity,
                                                     size_t window, size_t whole) {
  Result<Descriptor> opened = OpenInput(path.c_str());
  if (!opened.ok()) return opened.error();
  Descriptor& fd = *opened;
  const Result<FileInfo> info = DescribeInput(fd.get());
  if (!info.ok()) return info.error();
  // A file that fits the buffer, or is at most whole bytes, is read once into a buffer of its
  // size and served from it; a larger one is mapped.
  const size_t size = static_cast<size_t>(info->stamp.size);
  if (window > 0 && info->kind == FileKind::kRegular && size > capacity) {
    if (size <= whole) return std::make_unique<LineReader>(std::move(fd), info->id, size);
    // Files of special file systems may claim a size and still refuse to be mapped.
    if (const Result<const char*> probe = MapInput(fd.get(), 0, 1); probe.ok()) {
      UnmapInput(*probe, 1);
      return std::make_unique<LineReader>(std::move(fd), info->id, info->stamp.size, window);
    }
  }
  return std::make_unique<LineReader>(std::move(fd), info->id, capacity);
}

Result<std::unique_ptr<LineReader>> OpenTemplateReader(const std::string& path, size_t whole) {
  constexpr size_t kBuffer = 128 * 1024;
  constexpr size_t kWindow = 2 * 1024 * 1024;
  // A FIFO or a device tells no size that its data keeps to.
  const Result<FileInfo> info = DescribePath(path.c_str());
  const bool sized = info.ok() && info->kind == FileKind::kRegular;
  const size_t size = sized ? static_cast<size_t>(info->stamp.size) : kBuffer;
  const size_t capacity =
      sized && size <= whole ? std::clamp<size_t>(size + 1, 64, kBuffer) : kBuffer;
  return LineReader::Open(path, capacity, kWindow, whole);
}

Result<std::unique_ptr<LineReader>> LineReader::Adopt(Descriptor fd, size_t capacity) {
  const Result<FileInfo> info = DescribeInput(fd.get());
  if (!info.ok()) return info.error();
  return std::make_unique<LineReader>(std::move(fd), info->id, capacity);
}

std::string_view LineReader::TakePiece(bool& ends_line) {
  const std::string_view data = Available();
  const void* feed = std::memchr(data.data(), '\n', data.size());
  ends_line = feed != nullptr;
  const size_t size = ends_line ? static_cast<const char*>(feed) - data.data() + 1 : data.size();
  Consume(size);
  return data.substr(0, size);
}

void LineReader::Widen(size_t reach) {
  if (window_ > 0) {
    window_ = std::max(window_, reach);
  } else if (reach >= capacity_) {
    capacity_ = reach + 1;
    buffer_.reset(new char[capacity_]);
    data_ = buffer_.get();
  }
}

Result<void> LineReader::Fill() {
  if (at_end_) return {};
  return window_ > 0 ? MapNext() : ReadMore();
}

Result<void> LineReader::ReadMore() {
  const size_t held = held_mark_ ? 1 : 0;
  if (end_ + held == capacity_) {
    if (begin_ == 0) return Error{ENOBUFS};
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ + held - begin_);
    buffer_offset_ += static_cast<int64_t>(begin_);
    end_ -= begin_;
    begin_ = 0;
    moved_ = true;
  }
  const Result<size_t> count =
      ReadInput(fd_.get(), buffer_.get() + end_ + held, capacity_ - end_ - held);
  if (!count.ok()) return count.error();
  if (*count == 0) {
    at_end_ = true;
    held_mark_ = false;
    return {};
  }
  end_ += held + *count;
  held_mark_ = buffer_[end_ - 1] == kEndOfFileMark;
  if (held_mark_) --end_;
  return {};
}

Result<void> LineReader::MapNext() {
  const int64_t offset = map_offset_ + static_cast<int64_t>(begin_);
  const int64_t start = offset - offset % MapAlignment();
  const int64_t stop = std::min(file_size_, offset + static_cast<int64_t>(window_));
  if (stop <= map_offset_ + static_cast<int64_t>(end_)) return Error{ENOBUFS};
  Unmap();
  const Result<const char*> view = MapInput(fd_.get(), start, static_cast<size_t>(stop - start));
  if (!view.ok()) return view.error();
  data_ = *view;
  map_offset_ = start;
  map_length_ = stop - start;
  begin_ = offset - start;
  end_ = map_length_;
  at_end_ = stop == file_size_;
  if (at_end_ && end_ > begin_ && data_[end_ - 1] == kEndOfFileMark) --end_;
  return {};
}

void LineReader::Unmap() {
  if (map_length_ > 0) UnmapInput(data_, map_length_);
  data_ = nullptr;
  map_length_ = 0;
}

Result<void> LineReader::Rewind() {
  from_memory_ = false;
  // A pass that reads the file takes it as it is when the pass starts, so a change between two
  // passes is a change during neither.
  if (window_ > 0) {
    Unmap();
    map_offset_ = 0;
    begin_ = end_ = 0;
    Restamp();
    return {};
  }
  // A buffer that still holds the input from its start serves it from there again: whole when
  // the input has ended, and otherwise reading on where it stopped, which a pipe allows too.
  if (!moved_) {
    begin_ = 0;
    from_memory_ = at_end_;
    return {};
  }
  if (const Result<void> rewound = RewindInput(fd_.get()); !rewound.ok()) return rewound;
  begin_ = end_ = 0;
  buffer_offset_ = 0;
  held_mark_ = at_end_ = moved_ = false;
  Restamp();
  return {};
}

void LineReader::Restamp() {
  const std::optional<FileStamp> stamp = StampOf(fd_.get());
  regular_ = stamp.has_value();
  if (!regular_) return;
  stamp_ = *stamp;
  if (window_ > 0) {
    file_size_ = stamp_.size;
    at_end_ = file_size_ == 0;
  }
}

bool LineReader::Unchanged() const {
  if (!regular_ || from_memory_) return true;
  const std::optional<FileStamp> now = StampOf(fd_.get());
  return now.has_value() && SameStamp(*now, stamp_);
}

}  // namespace seriesgen
