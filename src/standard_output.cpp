// Standard output: the credit line, the names of the output files and the messages.
#include <unistd.h>

#include <cerrno>

#include "seriesgen.h"

namespace seriesgen {

namespace {
constexpr size_t kFlushSize = 64 * 1024;
}

StandardOutput::StandardOutput(int fd) : fd_(fd), line_buffered_(isatty(fd) == 1) {}

void StandardOutput::Line(std::string_view text) {
  if (error_ != 0) return;
  buffer_.append(text);
  buffer_.push_back('\n');
  if (line_buffered_ || buffer_.size() >= kFlushSize) Flush();
}

void StandardOutput::Flush() {
  std::string_view rest = buffer_;
  while (!rest.empty() && error_ == 0) {
    const ssize_t written = write(fd_, rest.data(), rest.size());
    if (written >= 0) {
      rest.remove_prefix(static_cast<size_t>(written));
    } else if (errno != EINTR) {
      error_ = errno;
    }
  }
  buffer_.clear();
}

bool StandardOutput::Finish() {
  Flush();
  if (close(fd_) != 0 && error_ == 0 && errno != EINTR) error_ = errno;
  return error_ == 0;
}

}  // namespace seriesgen
