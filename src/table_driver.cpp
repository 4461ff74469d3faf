// Walks the table and has one output file written for each of its values.
#include "table_driver.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "interrupt.h"
#include "output_writer.h"
#include "platform.h"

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

constexpr std::string_view kStandardInput = "-";

// The failures of the table, of the template and of the output directory are each told in one
// place, on standard output, in the words of the manual page: the table is the ScriptFile and
// the template the Base.
void TellTableFailure(const Settings& settings, RunState& run, const char* what,
                      const Error& error) {
  run.Out.Line(std::string("Unable to ") + what + " ScriptFile " + settings.TableName + ": " +
               ErrorText(error.code));
}

void TellTemplateFailure(const Settings& settings, RunState& run, const char* what,
                         const Error& error) {
  const std::string reason = error.what == Error::What::kInputChanged
                                 ? "it changed while it was read"
                                 : ErrorText(error.code);
  run.Out.Line(std::string("Unable to ") + what + " Base " + TemplateName(settings) + ": " +
               reason);
}

void TellOutputDirFailure(RunState& run, const std::string& directory, const Error& error) {
  run.Out.Line("Unable to open OutputDir " + directory + ": " + ErrorText(error.code));
}

void AppendWithoutReturns(std::string& value, std::string_view piece) {
  for (;;) {
    const size_t cr = piece.find('\r');
    value.append(piece.substr(0, cr));
    if (cr == std::string_view::npos) return;
    piece.remove_prefix(cr + 1);
  }
}

bool IsComment(const std::string& line) { return !line.empty() && line[0] == ';'; }

// The input that standard output is appended to or overwrites, if it is one: the run would then
// read its own names back as values, or write them into every file.
const std::string* InputThatIsStandardOutput(const Settings& settings, const RunState& run,
                                             const std::string& template_name) {
  const bool table_is_stdin = settings.TableName == kStandardInput;
  const Result<FileInfo> table =
      table_is_stdin ? DescribeFile(0) : DescribePath(settings.TableName.c_str());
  if (table.ok() && run.Out.GoesTo(table->id)) return &settings.TableName;
  const Result<FileInfo> template_file = DescribePath(template_name.c_str());
  if (template_file.ok() && run.Out.GoesTo(template_file->id)) return &template_name;
  return nullptr;
}

Result<std::unique_ptr<LineReader>> OpenTable(const Settings& settings) {
  if (settings.TableName != kStandardInput) {
    return LineReader::Open(settings.TableName, kTableBufferSize);
  }
  if (settings.StdinClosed) return Error{EBADF};
  const Result<int> fd = DuplicateStandardInput();
  if (!fd.ok()) return fd.error();
  return LineReader::Adopt(*fd, kTableBufferSize);
}

// The template's buffer and window hold at least twice the placeholder, so that the bytes kept
// back while an occurrence may straddle two reads always leave room for more.
Result<std::unique_ptr<LineReader>> OpenTemplate(const Settings& settings,
                                                 const std::string& template_name) {
  const size_t twice_placeholder = 2 * settings.VariableName.size();
  return LineReader::Open(template_name, std::max(kTemplateBufferSize, twice_placeholder),
                          std::max(kTemplateWindow, twice_placeholder), kTemplateWhole);
}

// Editors on Windows start a UTF-8 file with a byte-order mark, which is no part of any value.
Result<void> SkipByteOrderMark(LineReader& table) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  while (table.Available().size() < kMark.size() && !table.AtEnd() &&
         table.Available() == kMark.substr(0, table.Available().size())) {
    if (const Result<void> filled = table.Fill(); !filled.ok()) return filled;
  }
  if (table.Available().starts_with(kMark)) table.Consume(kMark.size());
  return {};
}

bool CheckOutputDir(const Settings& settings, RunState& run) {
  if (settings.OutputDir.empty()) return true;
  const Result<FileInfo> info = DescribePath(settings.OutputDir.c_str());
  if (!info.ok()) {
    TellOutputDirFailure(run, settings.OutputDir, info.error());
    return false;
  }
  if (info->kind == FileKind::kDirectory) return true;
  TellOutputDirFailure(run, settings.OutputDir, Error{ENOTDIR});
  return false;
}

// Opens the table and the template, and checks where the outputs go; false after telling why
// the run cannot start.
bool OpenInputs(const Settings& settings, RunState& run, const std::string& template_name) {
  Result<std::unique_ptr<LineReader>> table = OpenTable(settings);
  if (!table.ok()) {
    TellTableFailure(settings, run, "open", table.error());
    return false;
  }
  run.Table = std::move(*table);
  Result<std::unique_ptr<LineReader>> template_file = OpenTemplate(settings, template_name);
  if (!template_file.ok()) {
    TellTemplateFailure(settings, run, "open", template_file.error());
    return false;
  }
  run.Template = std::move(*template_file);
  return CheckOutputDir(settings, run);
}

// Two runs writing into one directory at once could mix their files, whatever templates they
// read (series cannot be told apart by their names: RUN with four digits and RUN0 with three
// both write RUN0001.dat), so each run holds a lock on the directory for its whole length and the
// second one waits.
bool LockOutputDirectory(const Settings& settings, RunState& run) {
  const std::string directory = OutputDirectory(settings);
  const Result<FileInfo> info = DescribePath(directory.c_str());
  if (!info.ok()) {
    TellOutputDirFailure(run, directory, info.error());
    return false;
  }
  run.OutputDirId = info->id;
  DirectoryLock lock;  // held until the process ends
  for (bool wait = false;; wait = true) {
    switch (LockDirectory(directory.c_str(), wait, lock)) {
      case LockResult::kLocked:
        return true;
      case LockResult::kUnsupported:
        // Where the file system has no locks, the run goes on without.
        return true;
      case LockResult::kHeldElsewhere:
        if (!wait) {
          run.Out.Flush();
          TellStandardError("waiting for another run that writes into " + directory + " to end");
        }
        break;
    }
  }
}

// Opens the inputs, locks the output directory and installs the cleanup after an interruption,
// with the table standing at its first value; false after telling why the run cannot start.
bool StartRun(const Settings& settings, RunState& run) {
  const std::string template_name = TemplateName(settings);
  if (const std::string* input = InputThatIsStandardOutput(settings, run, template_name)) {
    run.Out.Discard();
    TellStandardError("standard output is the input file " + *input + "; nothing is written");
    return false;
  }
  if (!OpenInputs(settings, run, template_name) || !LockOutputDirectory(settings, run)) {
    return false;
  }
  // The template may have been changed by the run that held the lock.
  run.Template->Restamp();
  InstallInterruptCleanup(run.Table->id(), run.Template->id(), run.Out);
  run.Out.Flush();
  if (const Result<void> skipped = SkipByteOrderMark(*run.Table); !skipped.ok()) {
    TellTableFailure(settings, run, "read", skipped.error());
    return false;
  }
  return true;
}

}  // namespace

Result<bool> ReadValueLine(LineReader& table, std::string& value, StandardOutput* before_read) {
  value.clear();
  bool got_line = false;
  for (;;) {
    if (table.Available().empty()) {
      if (table.AtEnd()) return got_line;
      if (before_read != nullptr) before_read->Flush();
      if (const Result<void> filled = table.Fill(); !filled.ok()) return filled.error();
      continue;
    }
    bool ends_line = false;
    std::string_view piece = table.TakePiece(ends_line);
    if (ends_line) piece.remove_suffix(1);
    const size_t size = value.size();
    AppendWithoutReturns(value, piece);
    // Once its returns are dropped, a last line that held nothing else is no line at all.
    got_line = got_line || ends_line || value.size() > size;
    if (ends_line) return got_line;
  }
}

bool ProcessTable(const Settings& settings, RunState& run) {
  if (!StartRun(settings, run)) return false;
  bool all_written = true;
  std::string value;
  for (long long FileNumber = 1;;) {
    // Reading the table may wait for its writer, also in the middle of a line: what was
    // announced goes out before every read.
    const Result<bool> got_line = ReadValueLine(*run.Table, value, &run.Out);
    if (!got_line.ok()) {
      TellTableFailure(settings, run, "read", got_line.error());
      return false;
    }
    if (!*got_line) return all_written;
    if (IsComment(value)) continue;
    const Result<OutputWritten> written = WriteOutputFile(settings, run, value, FileNumber);
    if (!written.ok()) {
      TellTemplateFailure(settings, run, "read", written.error());
      return false;
    }
    if (*written == OutputWritten::kFailed) all_written = false;
    ++FileNumber;
  }
}

}  // namespace seriesgen
