// Gathers spans of output and writes them with as few calls as it can.
#include "span_writer.h"

#include <cstring>

namespace seriesgen {

void SpanWriter::Start(int fd) {
  fd_ = fd;
  count_ = 0;
  status_ = {};
  staged_ = 0;
}

void SpanWriter::Add(std::string_view span) {
  if (span.empty() || !status_.ok()) return;
  if (span.size() > kCopyLimit) {
    if (count_ == kMaxSpans) WriteAdded();
    spans_[count_++] = {span.data(), span.size()};
    return;
  }
  if (count_ == kMaxSpans || staged_ + span.size() > kStageSize) WriteAdded();
  char* at = stage_.get() + staged_;
  std::memcpy(at, span.data(), span.size());
  staged_ += span.size();
  Span* last = count_ > 0 ? &spans_[count_ - 1] : nullptr;
  if (last != nullptr && last->data + last->size == at) {
    last->size += span.size();
  } else {
    spans_[count_++] = {at, span.size()};
  }
}

Result<void> SpanWriter::Flush() {
  WriteAdded();
  return status_;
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
