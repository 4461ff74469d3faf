// Gathers spans of output and writes them with as few calls as it can.
#include "copy/span_writer.h"

#include <algorithm>
#include <cstring>

namespace seriesgen {

void FileComparer::Start(int fd, int64_t size) {
  fd_ = fd;
  size_ = size;
  same_ = 0;
  differs_ = false;
  window_start_ = window_end_ = 0;
  if (!read_) read_.reset(new char[kReadSize]);
}

// The file is read a window at a time, as much of it as the window holds, so that a small file
// costs one read however many spans it is compared with.
Result<void> FileComparer::Compare(std::string_view bytes) {
  while (!bytes.empty() && !differs_) {
    if (same_ == size_) {
      differs_ = true;
      break;
    }
    if (same_ >= window_end_) {
      const size_t wanted = static_cast<size_t>(std::min<int64_t>(kReadSize, size_ - same_));
      const Result<size_t> read = ReadAt(fd_, read_.get(), wanted, same_);
      if (!read.ok()) return Error{read.error().code, Error::What::kReadingOutput};
      // The file was cut short since its size was taken.
      if (*read == 0) {
        differs_ = true;
        break;
      }
      window_start_ = same_;
      window_end_ = same_ + static_cast<int64_t>(*read);
    }
    const size_t size = std::min<size_t>(bytes.size(), window_end_ - same_);
    const char* const in_file = read_.get() + (same_ - window_start_);
    if (std::memcmp(in_file, bytes.data(), size) != 0) {
      // The bytes before the first difference are counted, so that a rewrite can keep them.
      same_ += std::mismatch(bytes.data(), bytes.data() + size, in_file).first - bytes.data();
      differs_ = true;
      break;
    }
    same_ += static_cast<int64_t>(size);
    bytes.remove_prefix(size);
  }
  return {};
}

void SpanWriter::StartAt(int fd, int64_t kept) {
  fd_ = fd;
  kept_ = kept;
  count_ = 0;
  status_ = {};
  dropping_ = false;
  staged_ = 0;
  comparing_ = false;
}

void SpanWriter::StartComparing(int fd, int64_t size) {
  Start(fd);
  comparing_ = true;
  comparer_.Start(fd, size);
}

void SpanWriter::Add(std::string_view span) {
  if (span.empty() || dropping_) return;
  if (kept_ > 0) {
    const size_t dropped = static_cast<size_t>(std::min<int64_t>(kept_, span.size()));
    kept_ -= static_cast<int64_t>(dropped);
    span.remove_prefix(dropped);
    if (span.empty()) return;
  }
  if (span.size() > kCopyLimit) {
    if (count_ == kMaxSpans) Drain();
    spans_[count_++] = {span.data(), span.size()};
    return;
  }
  std::memcpy(Stage(span.size()), span.data(), span.size());
}

char* SpanWriter::Reserve(size_t size) {
  if (size == 0 || size > kStageSize || kept_ > 0 || dropping_) return nullptr;
  char* const at = Stage(size);
  return dropping_ ? nullptr : at;
}

char* SpanWriter::Stage(size_t size) {
  if (count_ == kMaxSpans || staged_ + size > kStageSize) Drain();
  char* const at = stage_.get() + staged_;
  staged_ += size;
  Span* last = count_ > 0 ? &spans_[count_ - 1] : nullptr;
  if (last != nullptr && last->data + last->size == at) {
    last->size += size;
  } else {
    spans_[count_++] = {at, size};
  }
  return at;
}

Result<void> SpanWriter::Flush() {
  Drain();
  return status_;
}

void SpanWriter::Drain() {
  if (comparing_) {
    CompareAdded();
  } else {
    WriteAdded();
  }
}

void SpanWriter::CompareAdded() {
  const int count = count_;
  count_ = 0;
  staged_ = 0;
  for (int i = 0; i < count && status_.ok(); ++i) {
    status_ = comparer_.Compare({spans_[i].data, spans_[i].size});
  }
  dropping_ = !status_.ok() || comparer_.differs();
}

void SpanWriter::WriteAdded() {
  Span* next = spans_;
  int left = count_;
  count_ = 0;
  staged_ = 0;
  while (left > 0 && status_.ok()) {
    const Result<size_t> written = WriteSpans(fd_, next, left);
    if (!written.ok()) {
      status_ = written.error();
      dropping_ = true;
      break;
    }
    SkipWritten(next, left, *written);
  }
}

// A short write leaves some spans whole, perhaps one in part, and the rest untouched.
void SpanWriter::SkipWritten(Span*& next, int& left, size_t written) {
  while (left > 0 && written >= next->size) {
    written -= next->size;
    ++next;
    --left;
  }
  if (left > 0) {
    next->data += written;
    next->size -= written;
  }
}

}  // namespace seriesgen
