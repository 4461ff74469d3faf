// Standard output: the credit line, the names of the output files and the messages.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "seriesgen.h"

namespace seriesgen {

namespace {

// Often enough that a reader of a pipe sees each name soon after its file, seldom enough that
// many small files cost no write each.
constexpr long long kFlushIntervalNs = 100'000'000;

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

StandardOutput::StandardOutput(int fd)
    : fd_(fd), line_buffered_(IsTerminal(fd)), buffer_(new char[kBufferSize]) {
  FileInfo info;
  if (DescribeFile(fd, info) && (info.kind == FileKind::kRegular || info.kind == FileKind::kFifo)) {
    file_ = info.id;
  }
  last_flush_ns_ = NowNs();
}

void StandardOutput::Line(std::string_view text) {
  if (error_ != 0 || discarded_) return;
  if (used_ + text.size() + 1 > kBufferSize) Flush();
  if (text.size() + 1 > kBufferSize) {
    // Longer than the buffer: written at once, in two writes.
    if (WriteAll(text)) WriteAll("\n");
    return;
  }
  char* const at = buffer_.get() + used_;
  std::memcpy(at, text.data(), text.size());
  at[text.size()] = '\n';
  // A handler sees the line only once its bytes are in place.
  std::atomic_signal_fence(std::memory_order_release);
  used_ = used_ + text.size() + 1;
  if (line_buffered_ || NowNs() - last_flush_ns_ >= kFlushIntervalNs) Flush();
}

bool StandardOutput::WriteAll(std::string_view text) {
  while (!text.empty() && error_ == 0) {
    const long long written = WriteSome(fd_, text.data(), text.size());
    if (written >= 0) {
      text.remove_prefix(static_cast<size_t>(written));
    } else if (errno != EINTR) {
      error_ = errno;
    }
  }
  return error_ == 0;
}

void StandardOutput::Flush() {
  last_flush_ns_ = NowNs();
  while (written_ < used_ && error_ == 0 && !discarded_) {
    // A write to a pipe of at most PIPE_BUF bytes is all or nothing, and each is counted before
    // an interruption is handled, so the cleanup never writes a piece twice.
    const size_t size = std::min(used_ - written_, AtomicWriteSize());
    if (WriteCounted(fd_, buffer_.get() + written_, size, written_) < 0 && errno != EINTR) {
      error_ = errno;
    }
  }
  // In this order, so that a handler never sees bytes pending that were written.
  used_ = 0;
  written_ = 0;
}

void StandardOutput::Discard() {
  discarded_ = true;
  used_ = 0;
  written_ = 0;
}

void StandardOutput::WritePending() const {
  // A reader that has stopped reading must not keep the run from ending: each piece waits a
  // second at most for room, and a piece of PIPE_BUF bytes then goes into a pipe without waiting.
  constexpr int kWaitMs = 1000;
  size_t at = written_;
  const size_t end = used_;
  while (at < end) {
    if (!WaitWritable(fd_, kWaitMs)) return;
    const long long count =
        WriteSome(fd_, buffer_.get() + at, std::min(end - at, AtomicWriteSize()));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    at += static_cast<size_t>(count);
  }
}

bool StandardOutput::Finish() {
  Flush();
  if (!CloseOutput(fd_) && error_ == 0 && errno != EINTR) error_ = errno;
  return error_ == 0;
}

void TellStandardError(const std::string& text) { WriteStandardError("seriesgen: " + text + "\n"); }

}  // namespace seriesgen
