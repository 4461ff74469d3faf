// Gathers spans of output and writes them with as few calls as it can.
#include "span_writer.h"

#include <algorithm>
#include <cstring>

namespace seriesgen {

namespace {

constexpr size_t kReadSize = 64 * 1024;

}  // namespace

void SpanWriter::StartAt(int fd, int64_t kept) {
  fd_ = fd;
  kept_ = kept;
  count_ = 0;
  status_ = {};
  staged_ = 0;
  comparing_ = false;
}

void SpanWriter::StartComparing(int fd, int64_t size) {
  Start(fd);
  comparing_ = true;
  offset_ = 0;
  size_ = size;
  window_start_ = window_end_ = 0;
  if (!read_) read_.reset(new char[kReadSize]);
}

void SpanWriter::Add(std::string_view span) {
  if (span.empty() || !status_.ok()) return;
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
  if (size == 0 || size > kStageSize || kept_ > 0 || !status_.ok()) return nullptr;
  char* const at = Stage(size);
  return status_.ok() ? at : nullptr;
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
    status_ = CompareSpan({spans_[i].data, spans_[i].size});
  }
}

// The file is read a window at a time, as much of it as the window holds, so that a small file
// costs one read however many spans it is compared with.
Result<void> SpanWriter::CompareSpan(std::string_view span) {
  constexpr Error kDiffers = {0, Error::What::kOutputDiffers};
  while (!span.empty()) {
    if (offset_ == size_) return kDiffers;
    if (offset_ >= window_end_) {
      const size_t wanted = static_cast<size_t>(std::min<int64_t>(kReadSize, size_ - offset_));
      const Result<size_t> read = ReadAt(fd_, read_.get(), wanted, offset_);
      if (!read.ok()) return Error{read.error().code, Error::What::kReadingOutput};
      // The file was cut short since its size was taken.
      if (*read == 0) return kDiffers;
      window_start_ = offset_;
      window_end_ = offset_ + static_cast<int64_t>(*read);
    }
    const size_t size = std::min<size_t>(span.size(), window_end_ - offset_);
    const char* const in_file = read_.get() + (offset_ - window_start_);
    if (std::memcmp(in_file, span.data(), size) != 0) {
      // The bytes before the first difference are counted, so that a rewrite can keep them.
      offset_ += std::mismatch(span.data(), span.data() + size, in_file).first - span.data();
      return kDiffers;
    }
    offset_ += static_cast<int64_t>(size);
    span.remove_prefix(size);
  }
  return {};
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
