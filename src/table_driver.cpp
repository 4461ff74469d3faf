// Walks the table and has one output file written for each of its values.
#include <algorithm>
#include <cerrno>

#include "seriesgen.h"

namespace seriesgen {

namespace {

// A template of up to 6 MiB is read once into memory of its own, and every file is a copy of
// that one state, written from the occurrences the first copy found. A larger one is mapped a
// window at a time and searched afresh for each file. Either way a run holds a few MiB at most,
// whatever the size of the template or the length of its lines.
constexpr size_t kTableBufferSize = 64 * 1024;
constexpr size_t kTemplateBufferSize = 128 * 1024;
constexpr size_t kTemplateWindow = 2 * 1024 * 1024;
constexpr size_t kTemplateWhole = 6 * 1024 * 1024;

void AppendWithoutReturns(std::string& value, std::string_view piece) {
  for (;;) {
    const size_t cr = piece.find('\r');
    value.append(piece.substr(0, cr));
    if (cr == std::string_view::npos) return;
    piece.remove_prefix(cr + 1);
  }
}

bool IsComment(const std::string& line) { return !line.empty() && line[0] == ';'; }

constexpr std::string_view kStandardInput = "-";

// The input that standard output is appended to or overwrites, if it is one: the run would then
// read its own names back as values, or write them into every file.
const std::string* InputThatIsStandardOutput(const RunState& state, const std::string& base_path) {
  const std::optional<FileId>& out = state.Out->file();
  if (!out) return nullptr;
  FileInfo info;
  const bool table_is_stdin = state.TableName == kStandardInput;
  if ((table_is_stdin ? DescribeFile(0, info) : DescribePath(state.TableName.c_str(), info)) &&
      SameFile(info.id, *out)) {
    return &state.TableName;
  }
  if (DescribePath(base_path.c_str(), info) && SameFile(info.id, *out)) return &base_path;
  return nullptr;
}

std::unique_ptr<LineReader> OpenTable(const RunState& state) {
  if (state.TableName != kStandardInput) return LineReader::Open(state.TableName, kTableBufferSize);
  if (state.StdinClosed) {
    errno = EBADF;
    return nullptr;
  }
  const int fd = DuplicateStandardInput();
  if (fd < 0) return nullptr;
  std::unique_ptr<LineReader> reader = LineReader::Adopt(fd, kTableBufferSize);
  if (!reader) {
    const int saved_errno = errno;
    CloseFile(fd);
    errno = saved_errno;
  }
  return reader;
}

// Editors on Windows start a UTF-8 file with a byte-order mark, which is no part of any value.
bool SkipByteOrderMark(LineReader& table) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  while (table.Available().size() < kMark.size() && !table.AtEnd() &&
         table.Available() == kMark.substr(0, table.Available().size())) {
    if (!table.Fill()) return false;
  }
  if (table.Available().starts_with(kMark)) table.Consume(kMark.size());
  return true;
}

bool CheckOutputDir(RunState& state) {
  if (state.OutputDir.empty()) return true;
  FileInfo info;
  if (!DescribePath(state.OutputDir.c_str(), info)) {
    state.Out->Line("Unable to open OutputDir " + state.OutputDir + ": " + ErrorText(errno));
    return false;
  }
  if (info.kind == FileKind::kDirectory) return true;
  state.Out->Line("Unable to open OutputDir " + state.OutputDir + ": " + ErrorText(ENOTDIR));
  return false;
}

void ReportTableReadError(RunState& state) {
  state.Out->Line("Unable to read ScriptFile " + state.TableName + ": " + ErrorText(errno));
}

// Opens the table and the template, and checks where the outputs go; false after telling why
// the run cannot start.
bool OpenInputs(RunState& state, const std::string& base_path) {
  state.ScriptFile = OpenTable(state);
  if (!state.ScriptFile) {
    state.Out->Line("Unable to open ScriptFile " + state.TableName + ": " + ErrorText(errno));
    return false;
  }
  // The template's buffer and window hold at least twice the placeholder, so that the bytes kept
  // back while an occurrence may straddle two reads always leave room for more.
  const size_t twice_placeholder = 2 * state.VariableName.size();
  state.BaseFile = LineReader::Open(base_path, std::max(kTemplateBufferSize, twice_placeholder),
                                    std::max(kTemplateWindow, twice_placeholder), kTemplateWhole);
  if (!state.BaseFile) {
    state.Out->Line("Unable to open Base " + base_path + ": " + ErrorText(errno));
    return false;
  }
  return CheckOutputDir(state);
}

// Two runs writing into one directory at once could mix their files, whatever templates they
// read (series cannot be told apart by their names: RUN with four digits and RUN0 with three
// both write RUN0001.dat), so each run holds a lock on the directory for its whole length and the
// second one waits. Where the file system has no locks, the run goes on without.
bool LockOutputDirectory(RunState& state) {
  const std::string directory = OutputDirectory(state);
  FileInfo info;
  if (!DescribePath(directory.c_str(), info)) {
    state.Out->Line("Unable to open OutputDir " + directory + ": " + ErrorText(errno));
    return false;
  }
  state.OutputDirId = info.id;
  // The lock is held until the process ends.
  DirectoryLock lock;
  if (LockDirectory(directory.c_str(), false, lock) != LockResult::kHeldElsewhere) return true;
  state.Out->Flush();
  TellStandardError("waiting for another run that writes into " + directory + " to end");
  LockDirectory(directory.c_str(), true, lock);
  return true;
}

}  // namespace

bool ReadValueLine(LineReader& table, std::string& value, bool& got_line,
                   StandardOutput* before_read) {
  value.clear();
  got_line = false;
  for (;;) {
    if (table.Available().empty()) {
      if (table.AtEnd()) return true;
      if (before_read != nullptr) before_read->Flush();
      if (!table.Fill()) return false;
      continue;
    }
    bool ends_line = false;
    std::string_view piece = table.TakePiece(ends_line);
    if (ends_line) piece.remove_suffix(1);
    const size_t size = value.size();
    AppendWithoutReturns(value, piece);
    // Once its returns are dropped, a last line that held nothing else is no line at all.
    got_line = got_line || ends_line || value.size() > size;
    if (ends_line) return true;
  }
}

bool ProcessTable(RunState& state) {
  const std::string base_path = TemplateName(state);
  if (const std::string* input = InputThatIsStandardOutput(state, base_path)) {
    state.Out->Discard();
    TellStandardError("standard output is the input file " + *input + "; nothing is written");
    return false;
  }
  if (!OpenInputs(state, base_path) || !LockOutputDirectory(state)) return false;
  // The template may have been changed by the run that held the lock.
  state.BaseFile->Restamp();
  InstallInterruptCleanup(state.ScriptFile->id(), state.BaseFile->id(), *state.Out);
  state.Out->Flush();
  if (!SkipByteOrderMark(*state.ScriptFile)) {
    ReportTableReadError(state);
    return false;
  }
  bool all_written = true;
  for (;;) {
    // Reading the table may wait for its writer, also in the middle of a line: what was
    // announced goes out before every read.
    bool got_line = false;
    if (!ReadValueLine(*state.ScriptFile, state.ValueLine, got_line, state.Out)) {
      ReportTableReadError(state);
      return false;
    }
    if (!got_line) return all_written;
    if (IsComment(state.ValueLine)) continue;
    const WriteResult result = WriteOutputFile(state);
    if (result == WriteResult::kStopRun) return false;
    if (result == WriteResult::kFailed) all_written = false;
    ++state.FileNumber;
  }
}

}  // namespace seriesgen
