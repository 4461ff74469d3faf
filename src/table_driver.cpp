// Walks the table and has one output file written for each of its values.
#include "table_driver.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "interrupt.h"
#include "output_writer.h"
#include "platform.h"
#include "row_splitter.h"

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

// The failures of the table, of the template, of the output directory and of opening the
// manifest are each told in one place, on standard output, in the words of the manual page: the
// table is the ScriptFile and the template the Base.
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

void TellManifestFailure(const Settings& settings, RunState& run, const std::string& reason) {
  run.Out.Line("Unable to create " + settings.Manifest + ": " + reason);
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
  size_t longest = 0;
  for (const std::string& placeholder : settings.Placeholders) {
    longest = std::max(longest, placeholder.size());
  }
  const size_t twice_placeholder = 2 * longest;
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

// What an output's name must not lead to: the manifest, when it is a file that one can.
void KnowManifest(RunState& run, const FileInfo& info) {
  run.ManifestFile = info;
  if (info.kind == FileKind::kRegular || info.kind == FileKind::kFifo) run.ManifestId = info.id;
}

// Opens the manifest without emptying it, unless it is a file that must not be written; it is
// emptied once its first line is known, so that a run that stops before has not lost it.
bool OpenManifest(const Settings& settings, RunState& run) {
  const std::string& name = settings.Manifest;
  const Result<OpenedOutput> opened = OpenOutput(name.c_str(), true, settings.Compare);
  const char* refusal = nullptr;
  if (!opened.ok()) {
    const Result<FileInfo> named = DescribePath(name.c_str());
    refusal = named.ok() ? RefusalOf(run, named->id) : nullptr;
    TellManifestFailure(settings, run,
                        refusal != nullptr ? refusal : ErrorText(opened.error().code));
    return false;
  }
  if ((refusal = RefusalOf(run, opened->info.id)) != nullptr) {
    CloseFile(opened->fd);
    TellManifestFailure(settings, run, refusal);
    return false;
  }
  run.Manifest = std::make_unique<StandardOutput>(opened->fd);
  KnowManifest(run, opened->info);
  run.ManifestReadable = opened->readable;
  return true;
}

// A dry run writes no manifest, but tells what a run would refuse about it.
bool CheckManifest(const Settings& settings, RunState& run) {
  const Result<FileInfo> named = DescribePath(settings.Manifest.c_str());
  if (!named.ok()) return true;
  const char* refusal = RefusalOf(run, named->id);
  KnowManifest(run, *named);
  if (refusal == nullptr) return true;
  TellManifestFailure(settings, run, refusal);
  return false;
}

// The manifest's first line names its columns: the number, the file and each placeholder. What
// the manifest held is dropped here, once the run knows its columns: a regular file is emptied,
// and anything else (a device, a FIFO) is written as it is.
bool StartManifest(const Settings& settings, RunState& run) {
  if (run.ManifestReadable && run.ManifestFile.kind == FileKind::kRegular &&
      run.ManifestFile.stamp.size > 0) {
    run.Manifest->CompareWith(run.ManifestFile.stamp.size);
  } else if (run.ManifestFile.kind == FileKind::kRegular) {
    if (const Result<void> emptied = EmptyFile(run.Manifest->fd()); !emptied.ok()) {
      TellManifestFailure(settings, run, ErrorText(emptied.error().code));
      return false;
    }
  }
  std::string line = "number,file";
  for (const std::string& placeholder : run.Columns.Placeholders) {
    line += ',';
    AppendCsvField(line, placeholder);
  }
  run.Manifest->Line(line);
  return true;
}

std::string ManifestRow(long long number, const std::string& name,
                        const std::vector<std::string_view>& values) {
  std::string line = std::to_string(number) + ',';
  AppendCsvField(line, name);
  for (const std::string_view value : values) {
    line += ',';
    AppendCsvField(line, value);
  }
  return line;
}

// Without a header, the placeholders of the command line take the columns in order.
void LayOutColumns(const Settings& settings, RunState& run) {
  Layout& columns = run.Columns;
  columns.Placeholders = settings.Placeholders;
  columns.Columns = columns.Placeholders.size();
  for (size_t i = 0; i < columns.Columns; ++i) columns.ColumnOf.push_back(i);
  columns.Delimiter = settings.Delimiter.value_or(Separator{});
  run.Scan = PlaceholderScan(columns.Placeholders);
}

// Opens the inputs, locks the output directory, opens the manifest and installs the cleanup
// after an interruption, with the table standing at its first value; false after telling why the
// run cannot start. A dry run takes no lock and writes no manifest.
bool StartRun(const Settings& settings, RunState& run) {
  const std::string template_name = TemplateName(settings);
  if (const std::string* input = InputThatIsStandardOutput(settings, run, template_name)) {
    run.Out.Discard();
    TellStandardError("standard output is the input file " + *input + "; nothing is written");
    return false;
  }
  if (!OpenInputs(settings, run, template_name)) return false;
  if (!settings.DryRun && !LockOutputDirectory(settings, run)) return false;
  // The template may have been changed by the run that held the lock.
  run.Template->Restamp();
  if (!settings.Manifest.empty()) {
    if (settings.DryRun) {
      run.ManifestRefused = !CheckManifest(settings, run);
    } else if (!OpenManifest(settings, run)) {
      return false;
    }
  }
  if (!settings.Header) {
    LayOutColumns(settings, run);
    if (run.Manifest && !StartManifest(settings, run)) return false;
  }
  InstallInterruptCleanup(run.Table->id(), run.Template->id(), run.Out, run.Manifest.get());
  run.Out.Flush();
  if (const Result<void> skipped = SkipByteOrderMark(*run.Table); !skipped.ok()) {
    TellTableFailure(settings, run, "read", skipped.error());
    return false;
  }
  return true;
}

// Every line of the table counts, from 1, so that the user finds the one told.
void TellRowFailure(const Settings& settings, RunState& run, long long line_number,
                    std::string_view reason) {
  run.Out.Line("Unable to use ScriptFile " + settings.TableName + " line " +
               std::to_string(line_number) + ": " + std::string(reason));
}

// Before the header come only empty lines and ';' comments (a ';' given as the delimiter starts
// a row instead).
bool IsBeforeHeader(const Settings& settings, std::string_view line) {
  if (line.find_first_not_of(" \t") == std::string_view::npos) return true;
  const bool semicolon_delimits =
      settings.Delimiter && !settings.Delimiter->blanks && settings.Delimiter->byte == ';';
  return line[0] == ';' && !semicolon_delimits;
}

// Takes the columns from the header line, which also decides the delimiter when none was given;
// false after telling what is wrong with it.
bool ReadHeader(const Settings& settings, RunState& run, std::string_view line,
                long long line_number) {
  Layout& columns = run.Columns;
  columns.Delimiter = settings.Delimiter.value_or(DetectSeparator(line));
  std::vector<std::string> names;
  if (const RowStatus status = HeaderFields(line, columns.Delimiter, names);
      status != RowStatus::kOk) {
    TellRowFailure(settings, run, line_number, RowStatusText(status));
    return false;
  }
  if (const std::string* repeated = RepeatedName(names)) {
    TellRowFailure(settings, run, line_number, "the column name " + *repeated + " is repeated");
    return false;
  }
  columns.Columns = names.size();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    columns.Placeholders.push_back(names[i]);
    columns.ColumnOf.push_back(i);
  }
  if (columns.Placeholders.empty()) {
    TellRowFailure(settings, run, line_number, "no column has a name");
    return false;
  }
  run.Scan = PlaceholderScan(columns.Placeholders);
  return !run.Manifest || StartManifest(settings, run);
}

// Splits a row into its fields; what is wrong with it, if it does not fit the columns.
std::optional<std::string> SplitColumns(const Layout& columns, std::string_view line,
                                        std::vector<std::string>& fields) {
  const RowStatus status = SplitRow(line, columns.Delimiter, fields);
  if (status != RowStatus::kOk) return std::string(RowStatusText(status));
  if (fields.size() != columns.Columns) return FieldCountText(fields.size(), columns.Columns);
  return std::nullopt;
}

// The manifest is whole once closed; a failure of it is told as one of standard output is.
bool CloseManifest(const Settings& settings, RunState& run) {
  const Result<void> closed = run.Manifest->Close();
  if (closed.ok()) return true;
  TellStandardError("write error on the manifest " + settings.Manifest + ": " +
                    ErrorText(closed.error().code));
  return false;
}

// Writes one output file for each value, or each row that fits the columns, of the table.
bool WriteSeries(const Settings& settings, RunState& run) {
  bool all_written = true;
  std::string line;
  std::vector<std::string> fields;
  std::vector<std::string_view> values(run.Columns.Placeholders.size());
  bool header_read = !settings.Header;
  long long line_number = 0;
  long long header_line = 0;
  long long rows = 0;
  for (long long FileNumber = 1;;) {
    // Reading the table may wait for its writer, also in the middle of a line: what was
    // announced goes out before every read.
    const Result<bool> got_line = ReadValueLine(*run.Table, line, [&] { run.FlushRecords(); });
    if (!got_line.ok()) {
      TellTableFailure(settings, run, "read", got_line.error());
      return false;
    }
    if (!*got_line) break;
    ++line_number;
    if (!settings.Columns()) {
      if (IsComment(line)) continue;
      values[0] = line;
    } else if (!header_read) {
      if (IsBeforeHeader(settings, line)) continue;
      if (!ReadHeader(settings, run, line, line_number)) return false;
      values.resize(run.Columns.Placeholders.size());
      header_read = true;
      header_line = line_number;
      continue;
    } else {
      const Separator& delimiter = run.Columns.Delimiter;
      if (IsEmptyRow(line, delimiter) || IsColumnComment(line, delimiter)) continue;
      ++rows;
      if (const std::optional<std::string> wrong = SplitColumns(run.Columns, line, fields)) {
        // The row's number is used up, so that output N is always the table's N-th row.
        TellRowFailure(settings, run, line_number, *wrong);
        all_written = false;
        ++FileNumber;
        continue;
      }
      for (size_t i = 0; i < values.size(); ++i) values[i] = fields[run.Columns.ColumnOf[i]];
    }
    if (settings.DryRun) {
      all_written =
          PreviewOutputFile(settings, run, FileNumber) == OutputWritten::kWhole && all_written;
      ++FileNumber;
      continue;
    }
    const Result<OutputWritten> written = WriteOutputFile(settings, run, values, FileNumber);
    if (!written.ok()) {
      TellTemplateFailure(settings, run, "read", written.error());
      return false;
    }
    if (*written == OutputWritten::kFailed) {
      all_written = false;
    } else if (run.Manifest) {
      run.Manifest->Line(ManifestRow(FileNumber, OutputName(settings, FileNumber), values));
    }
    ++FileNumber;
  }
  if (header_line > 0 && rows == 0) {
    TellStandardError("warning: ScriptFile " + settings.TableName + " has its header on line " +
                      std::to_string(header_line) + " and no row after it; no file is written");
  }
  return all_written && !run.ManifestRefused;
}

}  // namespace

Result<bool> ReadValueLine(LineReader& table, std::string& value,
                           const std::function<void()>& before_read) {
  value.clear();
  bool got_line = false;
  for (;;) {
    if (table.Available().empty()) {
      if (table.AtEnd()) return got_line;
      if (before_read) before_read();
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
  const bool all_written = WriteSeries(settings, run);
  return (!run.Manifest || CloseManifest(settings, run)) && all_written;
}

}  // namespace seriesgen
