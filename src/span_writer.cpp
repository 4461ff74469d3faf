// Gathers spans of output and writes them with as few calls as it can.
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "seriesgen.h"

namespace seriesgen {

void SpanWriter::Start(int fd) {
  fd_ = fd;
  count_ = 0;
  error_ = 0;
  staged_ = 0;
}

void SpanWriter::Add(std::string_view span) {
  if (span.empty() || error_ != 0) return;
  if (span.size() > kCopyLimit) {
    if (count_ == kMaxSpans) Flush();
    spans_[count_++] = {const_cast<char*>(span.data()), span.size()};
    return;
  }
  if (count_ == kMaxSpans || staged_ + span.size() > kStageSize) Flush();
  char* at = stage_.get() + staged_;
  std::memcpy(at, span.data(), span.size());
  staged_ += span.size();
  iovec* last = count_ > 0 ? &spans_[count_ - 1] : nullptr;
  if (last != nullptr && static_cast<char*>(last->iov_base) + last->iov_len == at) {
    last->iov_len += span.size();
  } else {
    spans_[count_++] = {at, span.size()};
  }
}

bool SpanWriter::Flush() {
  iovec* next = spans_;
  int left = count_;
  count_ = 0;
  staged_ = 0;
  while (left > 0 && error_ == 0) {
    ssize_t written = writev(fd_, next, left);
    if (written < 0) {
      if (errno != EINTR) error_ = errno;
      continue;
    }
    SkipWritten(next, left, static_cast<size_t>(written));
  }
  return error_ == 0;
}

// A short write leaves some spans whole, perhaps one in part, and the rest untouched.
void SpanWriter::SkipWritten(iovec*& next, int& left, size_t written) {
  while (left > 0 && written >= next->iov_len) {
    written -= next->iov_len;
    ++next;
    --left;
  }
  if (left > 0) {
    next->iov_base = static_cast<char*>(next->iov_base) + written;
    next->iov_len -= written;
  }
}

}  // namespace seriesgen
