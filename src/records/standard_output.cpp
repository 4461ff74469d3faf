// Standard output: the credit line, the names of the output files and the messages.
#include "records/standard_output.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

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
  const Result<FileInfo> info = DescribeFile(fd);
  if (info.ok() && (info->kind == FileKind::kRegular || info->kind == FileKind::kFifo)) {
    file_ = info->id;
  }
  last_flush_ns_ = NowNs();
}

void StandardOutput::Line(std::string_view text) {
  Append(text);
  FlushIfDue();
}

void StandardOutput::Append(std::string_view text) {
  if (!status_.ok() || discarded_) return;
  if (used_ + text.size() + 1 > kBufferSize) Flush();
  if (text.size() + 1 > kBufferSize) {
    // Longer than the buffer: written at once, in two writes, where the file stands, past what
    // the file holds of it already.
    if (WriteAll(text.substr(PassOverSame(text, nullptr)))) {
      const std::string_view feed = "\n";
      WriteAll(feed.substr(PassOverSame(feed, nullptr)));
    }
    return;
  }
  char* const at = buffer_.get() + used_;
  std::memcpy(at, text.data(), text.size());
  at[text.size()] = '\n';
  // A handler sees the line only once its bytes are in place.
  used_.store(used_ + text.size() + 1, std::memory_order_release);
}

void StandardOutput::FlushIfDue() {
  if (line_buffered_ || NowNs() - last_flush_ns_ >= kFlushIntervalNs) Flush();
}

bool StandardOutput::WriteAll(std::string_view text) {
  if (clears_progress_ && !text.empty()) ClearProgressLine();
  while (!text.empty() && status_.ok()) {
    const Result<size_t> written = WriteSome(fd_, text.data(), text.size());
    if (written.ok()) {
      Wrote(text.substr(0, *written));
      text.remove_prefix(*written);
    } else if (written.error().code != EINTR) {
      Failed(written.error());
    }
  }
  return status_.ok();
}

void StandardOutput::Wrote(std::string_view text) {
  const size_t feed = text.rfind('\n');
  if (feed != std::string_view::npos) lines_end_ = offset_ + static_cast<int64_t>(feed) + 1;
  offset_ += static_cast<int64_t>(text.size());
}

void StandardOutput::Failed(const Error& error) {
  status_ = error;
  if (cut_back_) CutFile(fd_, lines_end_).IgnoreError();
}

void StandardOutput::CompareWith(int64_t size) {
  comparing_ = true;
  file_size_ = size;
  offset_ = 0;
  comparer_.Start(fd_, size);
}

void StandardOutput::ComparePending() {
  while (comparing_ && written_ < used_ && status_.ok()) {
    PassOverSame({buffer_.get() + written_, used_ - written_}, &written_);
  }
}

size_t StandardOutput::PassOverSame(std::string_view bytes, std::atomic<size_t>* counted) {
  if (!comparing_ || !status_.ok()) return 0;
  const int64_t before = comparer_.same();
  if (const Result<void> compared = comparer_.Compare(bytes); !compared.ok()) {
    Failed(compared.error());
    return 0;
  }
  const size_t same = static_cast<size_t>(comparer_.same() - before);
  if (same > 0) {
    const int64_t past = offset_ + static_cast<int64_t>(same);
    if (counted != nullptr) {
      AdvanceCounted(fd_, past, same, *counted);
    } else if (const Result<void> moved = SeekTo(fd_, past); !moved.ok()) {
      Failed(moved.error());
      return 0;
    }
    Wrote(bytes.substr(0, same));
  }
  if (comparer_.differs()) StopComparing();
  return same;
}

// Cut first and written after, so that a run stopped in between leaves the lines up to the
// difference, never new lines followed by old ones. A handler that comes before the flag is
// cleared cuts where the file now ends.
void StandardOutput::StopComparing() {
  if (const Result<void> cut = CutFile(fd_, offset_); !cut.ok()) Failed(cut.error());
  comparing_ = false;
}

void StandardOutput::CutAtFirstDifference() {
  ComparePending();
  if (comparing_ && status_.ok()) StopComparing();
}

void StandardOutput::Flush() {
  last_flush_ns_ = NowNs();
  if (!discarded_) ComparePending();
  if (clears_progress_ && written_ < used_) ClearProgressLine();
  while (written_ < used_ && status_.ok() && !discarded_) {
    // A write to a pipe of at most PIPE_BUF bytes is all or nothing, and each is counted before
    // an interruption is handled, so the cleanup never writes a piece twice.
    const size_t size = std::min(used_ - written_, AtomicWriteSize());
    const size_t before = written_;
    const Result<size_t> written = WriteCounted(fd_, buffer_.get() + written_, size, written_);
    Wrote({buffer_.get() + before, written_ - before});
    if (!written.ok() && written.error().code != EINTR) Failed(written.error());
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
    if (!WaitWritable(fd_, kWaitMs)) break;
    const Result<size_t> count =
        WriteSome(fd_, buffer_.get() + at, std::min(end - at, AtomicWriteSize()));
    if (!count.ok() && count.error().code == EINTR) continue;
    if (!count.ok() || *count == 0) break;
    at += *count;
  }
  if (at < end && cut_back_) {
    // The buffer starts with a whole line, and holds every byte since: the file loses those
    // past the last line end among them.
    const std::string_view out(buffer_.get(), at);
    const size_t feed = out.rfind('\n');
    CutFileHere(fd_, static_cast<int64_t>(at - (feed == std::string_view::npos ? 0 : feed + 1)));
  } else if (comparing_) {
    CutFileHere(fd_);
  }
}

Result<void> StandardOutput::Close() {
  Flush();
  // The lines are the start of what the file held: the rest is cut off.
  if (comparing_ && status_.ok() && offset_ < file_size_) {
    if (const Result<void> cut = CutFile(fd_, offset_); !cut.ok()) Failed(cut.error());
  }
  const Result<void> closed = CloseOutput(fd_);
  if (!closed.ok() && status_.ok() && closed.error().code != EINTR) status_ = closed;
  return status_;
}

void TellStandardError(const std::string& text) { WriteErrorLine("seriesgen: " + text); }

void WriteErrorLine(std::string_view line) {
  ClearProgressLine();
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line).push_back('\n');
  WriteStandardError(text);
}

namespace {

// How many bytes of the progress line are on the terminal; a handler reads it.
std::atomic<size_t> progress_drawn{0};
static_assert(std::atomic<size_t>::is_always_lock_free, "a signal handler reads it");

std::string Duration(long long seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  }
  return text;
}

// Spaces over what is left of a line: any terminal takes them.
void WriteBlanks(size_t count) {
  static const char kBlank[] = "                                                                ";
  while (count > 0) {
    const size_t part = std::min(count, sizeof kBlank - 1);
    WriteStandardError(std::string_view(kBlank, part));
    count -= part;
  }
}

}  // namespace

void ClearProgressLine() {
  const size_t drawn = progress_drawn.exchange(0);
  if (drawn == 0) return;
  WriteStandardError("\r");
  WriteBlanks(drawn);
  WriteStandardError("\r");
}

bool ProgressLine::Start(long long rows, const LineReader* table, int64_t table_size) {
  if (!IsTerminal(2)) return false;
  started_ = true;
  rows_ = rows;
  table_ = table;
  table_size_ = table_size;
  start_ns_ = NowNs();
  Compose(start_ns_);
  Draw();
  return true;
}

void ProgressLine::Update(long long number) {
  rows_done_ = number;
  // The clock is read only on a terminal that shows the line, and is cheap to read.
  const long long now = NowNs();
  // A line cleared for another waits for its next time too, so that names written to the same
  // terminal, one a row, do not have it drawn again after each.
  if (now - composed_ns_ >= kFlushIntervalNs) {
    Compose(now);
    Draw();
  }
}

// A shorter line than the one drawn covers the rest of it with spaces.
// A line as wide as the terminal would wrap, and the return that clears it would then leave a
// piece behind, so it is cut short of the terminal's width, as the terminal is now.
void ProgressLine::Draw() {
  const size_t drawn = progress_drawn;
  const int width = TerminalWidth(2);
  const size_t shown =
      width > 1 ? std::min(text_.size(), static_cast<size_t>(width - 1)) : text_.size();
  WriteStandardError("\r");
  WriteStandardError(std::string_view(text_).substr(0, shown));
  if (drawn > shown) WriteBlanks(drawn - shown);
  progress_drawn = std::max(drawn, shown);
}

void ProgressLine::Compose(long long now_ns) {
  composed_ns_ = now_ns;
  const double seconds = static_cast<double>(now_ns - start_ns_) / 1e9;
  const double rate = seconds > 0 ? static_cast<double>(rows_done_) / seconds : 0;
  // The part of the run done, where the total is known.
  double done = -1;
  char text[160];
  int length;
  if (rows_ > 0) {
    done = static_cast<double>(rows_done_) / static_cast<double>(rows_);
    length = std::snprintf(text, sizeof text, "seriesgen: %lld of %lld rows", rows_done_, rows_);
  } else if (table_size_ > 0) {
    done = static_cast<double>(table_->position()) / static_cast<double>(table_size_);
    length = std::snprintf(text, sizeof text, "seriesgen: %lld %s, %d%% of the table", rows_done_,
                           rows_done_ == 1 ? "row" : "rows",
                           static_cast<int>(std::min(done, 1.0) * 100));
  } else {
    length = std::snprintf(text, sizeof text, "seriesgen: %lld %s", rows_done_,
                           rows_done_ == 1 ? "row" : "rows");
  }
  text_.assign(text, static_cast<size_t>(length));
  if (rows_done_ == 0 || seconds < 0.05) return;
  std::snprintf(text, sizeof text, ", %.0f rows/s", rate);
  text_ += text;
  if (done > 0 && done < 1) {
    text_ += ", " + Duration(static_cast<long long>(seconds * (1 - done) / done + 0.5)) + " left";
  }
}

void ProgressLine::End() {
  if (!started_) return;
  started_ = false;
  ClearProgressLine();
}

}  // namespace seriesgen
