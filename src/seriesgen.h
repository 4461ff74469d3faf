// seriesgen: writes a numbered series of files, each a copy of a template in which the first
// occurrence of a placeholder on every line is replaced by one value of a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform.h"

namespace seriesgen {

// The reader of one input file, shared by the table and the template readers. It hands out the
// bytes it holds without copying them and never holds more than a bounded amount, so lines of
// any length stream through it. It reads through a buffer, or maps a regular file a window at a
// time, which spares copying every byte into the buffer. A 0x1A byte that is the very last byte
// of the input is an old end-of-file mark: it is held back until more data shows it is not last,
// and then dropped.
class LineReader {
 public:
  // Reads fd through a buffer of capacity bytes, at least two: room for a held 0x1A and one more.
  LineReader(int fd, FileId id, size_t capacity);
  // Maps fd, a regular file of size bytes, each window reaching window bytes past the first byte
  // not yet consumed.
  LineReader(int fd, FileId id, int64_t size, size_t window);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens path for reading; a directory counts as a file that cannot be opened (EISDIR). With a
  // window, a regular file larger than the buffer is read into a buffer of its size when it has
  // at most whole bytes, and otherwise mapped a window at a time if it can be. Anything else is
  // read through the buffer. nullptr on failure, with errno set.
  static std::unique_ptr<LineReader> Open(const std::string& path, size_t capacity,
                                          size_t window = 0, size_t whole = 0);
  // Reads fd, which it takes over, through a buffer.
  static std::unique_ptr<LineReader> Adopt(int fd, size_t capacity);

  FileId id() const { return id_; }
  // The offset in the input of the first available byte.
  int64_t position() const {
    return (window_ > 0 ? map_offset_ : buffer_offset_) + static_cast<int64_t>(begin_);
  }
  int fd() const { return fd_; }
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

  // The bytes read and not yet consumed; empty when Fill is needed.
  std::string_view Available() const { return {data_ + begin_, end_ - begin_}; }
  void Consume(size_t count) { begin_ += count; }

  // Consumes and returns the available bytes up to and including the next line feed, or all of
  // them when they hold none; ends_line tells which.
  std::string_view TakePiece(bool& ends_line);

  // True once the input is exhausted and everything read is available.
  bool AtEnd() const { return at_end_; }

  // Makes more input available after the available bytes, which may move: views handed out
  // earlier are then invalid. False on a read error, with errno set, and also when the available
  // bytes already fill the buffer or the window, so that no more can be added (ENOBUFS).
  bool Fill();

  // Goes back to the start of the input. An input that fit in the buffer whole is served from it
  // again. Any other is read again as it is now: its size and times are taken afresh. False when
  // the input cannot be read again, with errno set.
  bool Rewind();

 private:
  bool ReadMore();
  bool MapNext();
  void Unmap();

  int fd_;
  FileId id_;
  bool regular_ = false;
  FileStamp stamp_;             // of a regular file, when it was opened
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

// Gathers spans of output and writes them to a file descriptor with as few calls as it can.
// Long spans are written from where they are, so they must stay valid until Flush; short ones
// are copied together first, as the system spends more on each span than on copying a few
// hundred bytes. After a failed write every further span is dropped and Flush keeps returning
// false. One writer serves a whole run, so that its buffer is allocated once.
class SpanWriter {
 public:
  SpanWriter() : stage_(new char[kStageSize]) {}
  void Start(int fd);  // writes to fd from now on, with no error
  void Add(std::string_view span);
  bool Flush();  // false on a write error, with error() telling why
  int error() const { return error_; }

  // After a write of `written` bytes from the left spans at next, moves past the spans written
  // whole and into the one written in part, so that the next write takes up where it stopped.
  static void SkipWritten(Span*& next, int& left, size_t written);

 private:
  static constexpr int kMaxSpans = 1024;
  static constexpr size_t kCopyLimit = 1024;
  static constexpr size_t kStageSize = 512 * 1024;
  int fd_ = -1;
  int count_ = 0;
  int error_ = 0;
  size_t staged_ = 0;
  Span spans_[kMaxSpans];
  std::unique_ptr<char[]> stage_;
};

// The offsets in the input of the placeholder's occurrences that a copy replaced. Every file of a
// run is the same template with the same occurrences, so later files are written from these
// without searching the template again. At most kMaxKept are kept, so that memory stays bounded;
// past that only their number is counted and the template is searched each time.
class Occurrences {
 public:
  void Clear();
  void Add(int64_t offset);
  void MarkRecorded(bool whole) { recorded_ = whole; }
  // A copy went through the whole input and counted every occurrence.
  bool recorded() const { return recorded_; }
  size_t count() const { return count_; }
  bool usable() const { return recorded_ && count_ == offsets_.size(); }
  const std::vector<int64_t>& offsets() const { return offsets_; }

 private:
  static constexpr size_t kMaxKept = (1 << 20) / sizeof(int64_t);
  std::vector<int64_t> offsets_;
  size_t count_ = 0;
  bool recorded_ = false;
};

enum class CopyStatus { kDone, kReadError, kWriteError, kInputChanged };

// Copies the input from where it stands to out, replacing on each line the leftmost occurrence of
// placeholder (which must not be empty) by value; a line ends with its line feed, which is part
// of it. The bytes kept back while an occurrence may straddle two reads must leave room for more,
// so the reader's reach must exceed the placeholder's size; otherwise nothing is copied and the
// result is kReadError with errno EINVAL. On kReadError errno tells why, on kWriteError
// out.error() does. kInputChanged means that the input is a file that changed while it was read
// (the write of a span mapped from it faulted, or its size or time of change moved), so what
// was written is not a copy of any one state of it.
// With record, the offsets of the occurrences replaced are kept there, and it is marked recorded
// once the copy is done.
CopyStatus CopyReplacing(LineReader& in, std::string_view placeholder, std::string_view value,
                         SpanWriter& out, Occurrences* record = nullptr);

// Copies the input as CopyReplacing does, without searching it: the occurrences are those of the
// plan, which a copy of the same bytes recorded whole.
CopyStatus CopyPlanned(LineReader& in, const Occurrences& plan, size_t placeholder_size,
                       std::string_view value, SpanWriter& out);

// Copies from the plan when it is usable and the input is served from memory, and otherwise by
// scanning, recording into the plan until a copy has recorded it.
CopyStatus CopyTemplate(LineReader& in, std::string_view placeholder, std::string_view value,
                        SpanWriter& out, Occurrences& plan);

class StandardOutput;

// Reads the next line of the table into value. Carriage returns are dropped before lines are
// told apart, and so is the line feed that ends a line; a last line of only carriage returns is
// therefore no line. got_line is false when the table is exhausted. False on a read error, with
// errno set. A read of the table may wait for its writer, so before_read, when given, is flushed
// before each.
bool ReadValueLine(LineReader& table, std::string& value, bool& got_line,
                   StandardOutput* before_read = nullptr);

// Standard output, buffered: line by line on a terminal, otherwise written at least every tenth
// of a second, and whenever the run may wait for its input. It remembers its first error and
// drops what follows, so that the run goes on whatever becomes of standard output. The buffer is
// fixed, so that an interrupt handler can write what is pending.
class StandardOutput {
 public:
  explicit StandardOutput(int fd);
  void Line(std::string_view text);
  void Flush();
  void MarkBroken(int error) { error_ = error; }
  // Drops what is buffered and everything that follows, without an error.
  void Discard();
  // Writes what is buffered and closes the descriptor. False on any error since the start.
  bool Finish();
  int error() const { return error_; }
  // The regular file or FIFO that standard output is, if it is one.
  const std::optional<FileId>& file() const { return file_; }
  // Writes what is buffered with write(2) alone: safe in a signal handler.
  void WritePending() const;

 private:
  static constexpr size_t kBufferSize = 64 * 1024;
  bool WriteAll(std::string_view text);
  int fd_;
  bool line_buffered_;
  bool discarded_ = false;
  int error_ = 0;
  std::optional<FileId> file_;
  long long last_flush_ns_ = 0;
  // buffer_[written_, used_) is pending; a handler may read both at any time.
  volatile size_t written_ = 0;
  volatile size_t used_ = 0;
  std::unique_ptr<char[]> buffer_;
};

// Writes "seriesgen: " and text as one line to standard error, for what is not part of the
// run's record on standard output: warnings, and failures of standard output itself.
void TellStandardError(const std::string& text);

// The state of one run, from the command line to the last output file.
struct RunState {
  std::string BaseName;
  std::string VariableName;
  std::string TableName;          // "-" is standard input
  std::string Extension = "dat";  // of the template and the outputs; empty for none
  int Width = 3;                  // the fewest digits of an output's number
  std::string OutputDir;          // where the outputs go; empty for beside BaseName
  bool StdinClosed = false;       // standard input was closed when the run started
  Occurrences Plan;  // of the placeholder in the template, from the first file copied whole
  bool OutputsExist = false;  // the last output existed already, so this one likely does too
  FileId OutputDirId;         // of the directory the outputs go into
  // The outputs written so far that have other names too (links), with their numbers.
  std::vector<std::pair<FileId, long long>> Aliased;
  std::string ValueLine;
  long long FileNumber = 1;
  std::unique_ptr<LineReader> ScriptFile;
  std::unique_ptr<LineReader> BaseFile;
  SpanWriter Writer;
  StandardOutput* Out = nullptr;
};

// Runs the tool on its command line and returns the exit status.
int RunSeriesgen(int argc, char** argv);

// Opens the table and the template and writes one output file per value of the table.
// False when anything failed.
bool ProcessTable(RunState& state);

enum class WriteResult { kWritten, kFailed, kStopRun };

// Names, announces, creates and fills the output file for the current value.
WriteResult WriteOutputFile(RunState& state);

// BaseName with the extension.
std::string TemplateName(const RunState& state);
// The name of output FileNumber: BaseName (or, with an OutputDir, its last component inside
// OutputDir), FileNumber with at least Width digits, and the extension.
std::string OutputName(const RunState& state);
std::string OutputName(const RunState& state, long long number);
// The directory the outputs go into: OutputDir, or else BaseName's directory ("." for none).
std::string OutputDirectory(const RunState& state);

// Has SIGINT, SIGTERM and SIGHUP remove the output file being written and write what standard
// output holds before the process ends.
void InstallInterruptCleanup(FileId table, FileId base, const StandardOutput& out);
// Forgets standard output and the output file, before they go away.
void EndInterruptCleanup();

// The output file being written, as the cleanup knows it. Begin names it before it is opened,
// when it may still be somebody else's file; Own gives the descriptor once it is ours, with the
// path of the file a symbolic link leads to, or nullptr when the name is the file itself.
void BeginPartialOutput(const char* name);
void OwnPartialOutput(int fd, const char* target);
void EndPartialOutput();
// Empties and removes the output file being written, leaving a symbolic link that led to it;
// safe in a signal handler.
void DiscardPartialOutput();

// Copies as CopyTemplate does; a SIGBUS from touching the mapped template past an end that it
// has lost while copying makes the result kInputChanged.
CopyStatus CopyGuardingTemplate(LineReader& in, std::string_view placeholder,
                                std::string_view value, SpanWriter& out, Occurrences& plan);

}  // namespace seriesgen
