// Walks the table and has one output file written for each of its rows.
#include "run/table_driver.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/platform.h"
#include "files/directories.h"
#include "files/template_tree.h"
#include "naming/name_pattern.h"
#include "naming/output_name.h"
#include "output/output_writer.h"
#include "output/tree_writer.h"
#include "records/interrupt.h"
#include "records/report.h"
#include "rows/computed_rows.h"
#include "rows/grid_rows.h"
#include "rows/table_rows.h"
#include "run/writer_pool.h"

namespace seriesgen {

namespace {

// A template of up to 6 MiB is read once into memory of its own, and every file is a copy of
// that one state, written from the occurrences the first copy found. A larger one is mapped a
// window at a time and searched afresh for each file. Either way a run holds a few MiB at most,
// whatever the size of the template or the length of its lines; and so do a tree's files, which
// are held whole while they take at most that together.
constexpr size_t kTableBufferSize = 64 * 1024;
constexpr size_t kTemplateWhole = 6 * 1024 * 1024;

constexpr std::string_view kStandardInput = "-";

// Why the run cannot start, or cannot go on: the message, which ProcessTable tells once the run
// has stopped, and where. Most go on standard output, after what was announced; a failure of the
// manifest's close goes on standard error, as one of standard output does; and where standard
// output is an input, what it holds is dropped and the message goes on standard error instead.
struct Stop {
  enum class Told { kOnOutput, kOnError, kInsteadOfOutput };
  std::string message;
  Told told = Told::kOnOutput;
};

// A step of the run that may stop it.
template <class T = void>
using Stopping = Result<T, Stop>;

void TellStop(Records& records, const Stop& stop) {
  switch (stop.told) {
    case Stop::Told::kOnOutput:
      records.Tell(stop.message);
      return;
    case Stop::Told::kInsteadOfOutput:
      records.out.Discard();
      [[fallthrough]];
    case Stop::Told::kOnError:
      TellStandardError(stop.message);
      return;
  }
}

// The failures of the table, of the template, of the output directory and of the manifest are
// each worded in one place.
Stop TableFailure(const RunOptions& settings, const char* what, const Error& error) {
  return {UnableToUseTable(what, settings.table_name, ErrorText(error.code))};
}

// A template that is missing where BaseName already ends in the extension was most likely given
// by its own name, and the message says so.
// A template that is missing where BaseName names a file that ends in the extension was
// probably given with it, and the message says how BaseName names it.
Stop TemplateFailure(FileSystem& file_system, const RunOptions& settings, const char* what,
                     const Error& error) {
  std::string reason = ReadFailureReason(error);
  const std::string dotted = "." + settings.extension;
  if (error.code == ENOENT && !settings.extension.empty() &&
      settings.base_name.size() > dotted.size() && settings.base_name.ends_with(dotted) &&
      file_system.DescribePath(settings.base_name.c_str()).ok()) {
    reason = WithoutExtensionHint(reason, settings.base_name, settings.extension);
  }
  return {UnableToUseTemplate(what, TemplateName(settings), reason)};
}

Stop OutputDirFailure(const char* what, const std::string& directory, const Error& error) {
  return {UnableToUseOutputDir(what, directory, ErrorText(error.code))};
}

Stop ManifestFailure(const RunOptions& settings, std::string_view reason) {
  return {UnableToCreate(settings.manifest, reason)};
}

Stop StandardOutputIsInputStop(const std::string& input) {
  return {StandardOutputIsInput(input), Stop::Told::kInsteadOfOutput};
}

// The input that standard output is appended to or overwrites, if it is one: the run would then
// read its own names back as values, or write them into every file.
const std::string* InputThatIsStandardOutput(FileSystem& file_system, const RunOptions& settings,
                                             const StandardOutput& out,
                                             const std::string& template_name) {
  if (!settings.grid) {
    const bool table_is_stdin = settings.table_name == kStandardInput;
    const Result<FileInfo> table = table_is_stdin
                                       ? file_system.DescribeFile(0)
                                       : file_system.DescribePath(settings.table_name.c_str());
    if (table.ok() && out.GoesTo(table->id)) return &settings.table_name;
  }
  const Result<FileInfo> template_file = file_system.DescribePath(template_name.c_str());
  if (template_file.ok() && out.GoesTo(template_file->id)) return &template_name;
  return nullptr;
}

Result<std::unique_ptr<LineReader>> OpenTable(const RunOptions& settings) {
  if (settings.table_name != kStandardInput) {
    return LineReader::Open(settings.table_name, kTableBufferSize);
  }
  if (settings.stdin_closed) return Error{EBADF};
  Result<Descriptor> fd = DuplicateInput(0);
  if (!fd.ok()) return fd.error();
  return LineReader::Adopt(std::move(*fd), kTableBufferSize);
}

Result<std::unique_ptr<LineReader>> OpenTemplate(const std::string& template_name) {
  return OpenTemplateReader(template_name, kTemplateWhole);
}

// The tree is read once. Its files that are rendered or copied are held whole while they take
// at most kTemplateWhole together, each with a reader of its own; every other one is opened
// again for each row, so that neither memory nor descriptors grow with the tree. Each entry has
// a plan in the renderer.
Stopping<> OpenTree(FileSystem& file_system, const RunOptions& settings, Inputs& inputs,
                    Renderer& renderer, const StandardOutput& out) {
  Result<TemplateTree, TreeFault> tree = ReadTemplateTree(settings.base_name, settings.tree_rules);
  if (!tree.ok()) return Stop{UnableToOpenTree(tree.error())};
  inputs.tree = std::move(*tree);
  for (const TreeRule* rule : UnusedRules(inputs.tree, settings.tree_rules)) {
    TellStandardError(WarnOfUnusedTreeRule(rule->link, rule->glob, settings.base_name));
  }
  inputs.tree_files.resize(inputs.tree.entries.size());
  renderer.tree_plans.resize(inputs.tree.entries.size());
  size_t whole_left = kTemplateWhole;
  for (size_t i = 0; i < inputs.tree.entries.size(); ++i) {
    const TreeEntry& entry = inputs.tree.entries[i];
    // A file linked as it is, and a link of the tree, are inputs too, which no row may touch.
    if (entry.kind == TreeEntry::Kind::kLink || entry.as == TreeEntry::As::kLinked) {
      const std::string path = settings.base_name + "/" + entry.path;
      const Result<FileInfo> info =
          file_system.DescribePath(path.c_str(), entry.kind != TreeEntry::Kind::kLink);
      if (info.ok()) inputs.tree_inputs.push_back(info->id);
    }
    if (entry.kind != TreeEntry::Kind::kFile || entry.as == TreeEntry::As::kLinked) continue;
    Inputs::TreeFile& file = inputs.tree_files[i];
    file.path = settings.base_name + "/" + entry.path;
    Result<std::unique_ptr<LineReader>> reader = OpenTemplateReader(file.path, whole_left);
    if (!reader.ok()) {
      return Stop{UnableToUseTemplate("open", file.path, ErrorText(reader.error().code))};
    }
    if (out.GoesTo((*reader)->id())) return StandardOutputIsInputStop(file.path);
    inputs.tree_inputs.push_back((*reader)->id());
    const Result<FileInfo> info = file_system.DescribePath(file.path.c_str());
    const size_t size = info.ok() ? static_cast<size_t>(info->stamp.size) : whole_left + 1;
    file.held = !(*reader)->mapped() && size <= whole_left;
    if (file.held) {
      whole_left -= size;
      file.reader = std::move(*reader);
    }
  }
  KeepInputs(inputs.tree_inputs);
  return {};
}

Stopping<> CheckOutputDir(FileSystem& file_system, const RunOptions& settings) {
  if (settings.output_dir.empty()) return {};
  const Result<FileInfo> info = file_system.DescribePath(settings.output_dir.c_str());
  if (!info.ok()) return OutputDirFailure("open", settings.output_dir, info.error());
  if (info->kind == FileKind::kDirectory) return {};
  return OutputDirFailure("open", settings.output_dir, Error{ENOTDIR});
}

// Opens the table, unless a grid is the table, and the template, and checks where the outputs
// go.
Stopping<> OpenInputs(FileSystem& file_system, const RunOptions& settings, Inputs& inputs,
                      Renderer& renderer, const StandardOutput& out,
                      const std::string& template_name) {
  if (!settings.grid) {
    Result<std::unique_ptr<LineReader>> table = OpenTable(settings);
    if (!table.ok()) return TableFailure(settings, "open", table.error());
    inputs.table_reader = std::move(*table);
  }
  if (settings.tree) {
    if (Stopping<> opened = OpenTree(file_system, settings, inputs, renderer, out); !opened.ok())
      return opened;
    return CheckOutputDir(file_system, settings);
  }
  Result<std::unique_ptr<LineReader>> template_file = OpenTemplate(template_name);
  if (!template_file.ok())
    return TemplateFailure(file_system, settings, "open", template_file.error());
  inputs.template_reader = std::move(*template_file);
  inputs.template_name = template_name;
  return CheckOutputDir(file_system, settings);
}

// Takes a lock that another run may hold, saying once on standard error that the run waits for
// it, or that no lock can be had at all, in which case the run goes on without.
// waiting() says what the run waits for.
template <class Waiting, class TakeLock>
void TakeLockOrWarn(Records& records, Waiting waiting, const std::string& unlocked, TakeLock take) {
  for (bool wait = false;; wait = true) {
    switch (take(wait)) {
      case LockResult::kLocked:
        return;
      case LockResult::kUnsupported:
      case LockResult::kGone:
        TellStandardError(unlocked);
        return;
      case LockResult::kHeldElsewhere:
        if (!wait) {
          records.FlushRecords();
          TellStandardError(waiting());
        }
        break;
    }
  }
}

// A pattern's fixed directory is made when it is missing, and removed at the end if the run left
// it empty.
Stopping<> MakeFixedDirectory(FileSystem& file_system, const RunOptions& settings,
                              OutputLock& lock) {
  const size_t base = NameBase(settings);
  if (settings.pattern->FixedDirectory().size() <= settings.pattern->root.size()) return {};
  const Result<MadeDirectories> made = MakeDirectoriesRecorded(
      file_system, lock.locked_directory, base, [&lock](MadeDirectories fixed) {
        lock.locked_made |= fixed;
        MadeLockedDirectory(lock.locked_directory, lock.locked_made);
      });
  Error failed = made.ok() ? Error{} : made.error();
  // Every output's name would pass through a file that is in its way.
  if (made.ok()) {
    const Result<FileInfo> info = file_system.DescribePath(lock.locked_directory.c_str());
    if (info.ok() && info->kind == FileKind::kDirectory) return {};
    failed = info.ok() ? Error{ENOTDIR} : info.error();
  }
  return OutputDirFailure("create", lock.locked_directory, failed);
}

// Two runs writing into one directory at once could mix their files, whatever templates they
// read (series cannot be told apart by their names: RUN with four digits and RUN0 with three
// both write RUN0001.dat), so each run holds a lock on the directory for its whole length and the
// second one waits. Runs of selections of one series write each row as a whole run would, never
// a file that another selection writes otherwise, so they take the lock shared: the tasks of a
// job array do not wait for each other, and a whole run waits for them all.
//
// A run into a directory inside another run's, or around it, could meet its files as well, so a
// shared lock on each directory above keeps out a run that writes into one of those. A directory
// that a run that ended meanwhile removed is made again and locked anew.
Stopping<> LockOutputDirectory(FileSystem& file_system, const RunOptions& settings,
                               OutputLock& output_lock, Records& records, OutputsSoFar& so_far) {
  const bool shared = !settings.selection.All();
  output_lock.locked_directory = OutputDirectory(settings);
  const std::string& directory = output_lock.locked_directory;
  if (settings.pattern) {
    if (Stopping<> made = MakeFixedDirectory(file_system, settings, output_lock); !made.ok())
      return made;
  }
  MadeLockedDirectory(directory, output_lock.locked_made);
  DirectoryLock lock;  // held until the process ends: its descriptors are never closed
  Stopping<> made;
  TakeLockOrWarn(
      records, [&] { return WaitingForDirectory(directory, lock.held_above); },
      WarnOfUnlockedDirectory(directory),
      [&](bool wait) {
        for (;;) {
          const LockResult result =
              file_system.LockDirectory(directory.c_str(), shared, wait, lock);
          if (result != LockResult::kGone || !settings.pattern) return result;
          lock = DirectoryLock{};
          made = MakeFixedDirectory(file_system, settings, output_lock);
          if (!made.ok()) return LockResult::kLocked;
        }
      });
  if (!made.ok()) return made;
  const Result<FileInfo> info = file_system.DescribePath(directory.c_str());
  if (!info.ok()) return OutputDirFailure("open", directory, info.error());
  so_far.output_dir_id = info->id;
  return {};
}

// The lock files go, while the locks are still held, and then the directories that the run made
// for its lock, where it left them empty.
void LeaveLockedDirectory(const OutputLock& lock) {
  RemoveLockFiles();
  RemoveMadeDirectories(lock.locked_directory, lock.locked_made);
}

// Opens the manifest without emptying it, unless it is a file that must not be written, and
// locks it against other runs, which may write into other directories; it is emptied once its
// first line is known, so that a run that stops before has not lost it.
Stopping<> OpenManifest(FileSystem& file_system, const RunOptions& settings, const Inputs& inputs,
                        Records& records) {
  Result<std::unique_ptr<Manifest>> opened = Manifest::Open(settings.manifest, settings.compare);
  if (!opened.ok()) {
    const Result<FileInfo> named = file_system.DescribePath(settings.manifest.c_str());
    const Refusal refusal = named.ok() ? RefusalOf(inputs, records, named->id) : Refusal::kNone;
    return ManifestFailure(settings, refusal != Refusal::kNone ? RefusalReason(refusal)
                                                               : ErrorText(opened.error().code));
  }
  if (const Refusal refusal = RefusalOf(inputs, records, (*opened)->info().id);
      refusal != Refusal::kNone) {
    return ManifestFailure(settings, RefusalReason(refusal));
  }
  records.manifest = std::move(*opened);
  records.manifest_id = records.manifest->id();
  TakeLockOrWarn(
      records, [&] { return WaitingForManifest(settings.manifest); },
      WarnOfUnlockedManifest(settings.manifest),
      [&](bool wait) { return records.manifest->Lock(wait); });
  return {};
}

// A dry run makes no directory, but tells what would keep the run from making the directory
// that the pattern fixes, as the run would: a file in its place, or a directory above it that
// may not be written.
Stopping<> PreviewFixedDirectory(FileSystem& file_system, const RunOptions& settings,
                                 const Records& records, const OutputsSoFar& so_far) {
  const NamePattern& pattern = *settings.pattern;
  if (pattern.FixedDirectory().size() <= pattern.root.size()) return {};
  const std::string directory = OutputDirectory(settings);
  const Result<std::string> made =
      PreviewDirectory(file_system, settings, records, so_far, directory);
  if (made.ok()) return {};
  return OutputDirFailure("create", directory, made.error());
}

// Whether the run would make the directory of the manifest, as the pattern fixes it or a
// directory above it.
bool MakesManifestDirectory(const RunOptions& settings) {
  if (!settings.pattern) return false;
  const std::string fixed = OutputDirectory(settings);
  const std::string_view directory = DirectoryOf(settings.manifest);
  return !directory.empty() &&
         (fixed == directory || std::string_view(fixed).starts_with(std::string(directory) + "/"));
}

// Whether the run, which makes the directory that the pattern fixes before it opens the
// manifest, would make a directory at path on the way there.
bool MakesFixedDirectoryAt(FileSystem& file_system, const NamingOptions& settings,
                           const std::string& path) {
  if (!settings.pattern) return false;
  const std::string key = NameKey(path);
  bool made_there = false;
  const Result<std::string> fixed = DirectoryOnceMade(
      file_system, OutputDirectory(settings), NameBase(settings), [&](const std::string& at) {
        made_there = NameKey(at) == key;
        return made_there;
      });
  return !fixed.ok() && made_there;
}

// A dry run writes no manifest, but tells what a run would refuse about it, and stops where the
// run would; a directory that the run makes where the manifest goes is one.
Stopping<> PreviewManifest(FileSystem& file_system, const RunOptions& settings,
                           const Inputs& inputs, Records& records) {
  const Result<FileInfo> named = file_system.DescribePath(settings.manifest.c_str());
  if (named.ok()) {
    if (const Refusal refusal = RefusalOf(inputs, records, named->id); refusal != Refusal::kNone) {
      return ManifestFailure(settings, RefusalReason(refusal));
    }
    if (named->kind == FileKind::kRegular || named->kind == FileKind::kFifo) {
      records.manifest_id = named->id;
    }
  }
  const Result<std::string> path = file_system.CheckWritable(
      settings.manifest.c_str(),
      MakesManifestDirectory(settings) ? NameBase(settings) : std::string::npos);
  if (!path.ok()) return ManifestFailure(settings, ErrorText(path.error().code));
  if (!named.ok() && MakesFixedDirectoryAt(file_system, settings, *path)) {
    return ManifestFailure(settings, ErrorText(EISDIR));
  }
  records.manifest_path = NameKey(*path);
  return {};
}

// A tree's rows must not be written among its templates: the directory that the pattern fixes,
// where it is there, must not lie inside the tree.
Stopping<> OutsideTheTree(FileSystem& file_system, const RunOptions& settings,
                          const Inputs& inputs) {
  const std::string directory = OutputDirectory(settings);
  if (!WouldLieWithin(file_system, directory, inputs.tree.resolved)) return {};
  return Stop{UnableToUseOutputDir("create", directory, InsideTheTreeReason(inputs.tree.root))};
}

// Takes the output directory's lock and opens the manifest; a dry run takes no lock and writes no
// manifest, but tells what would keep the run from making the pattern's directory or writing
// the manifest.
Stopping<> TakeTheOutputs(const RunOptions& settings, RunState& run) {
  FileSystem& file_system = run.file_system;
  Records& records = run.records;
  if (!settings.dry_run) {
    if (Stopping<> locked =
            LockOutputDirectory(file_system, settings, run.lock, records, run.so_far);
        !locked.ok()) {
      return locked;
    }
  } else if (settings.pattern) {
    if (Stopping<> previewed = PreviewFixedDirectory(file_system, settings, records, run.so_far);
        !previewed.ok()) {
      return previewed;
    }
  }
  if (settings.manifest.empty()) return {};
  Stopping<> manifest = settings.dry_run
                            ? PreviewManifest(file_system, settings, run.inputs, records)
                            : OpenManifest(file_system, settings, run.inputs, records);
  if (manifest.ok() && records.manifest) CleanUpManifestToo(records.manifest->stream());
  return manifest;
}

// Opens the inputs and installs the cleanup after an interruption.
Stopping<> OpenRun(const RunOptions& settings, RunState& run) {
  FileSystem& file_system = run.file_system;
  Inputs& inputs = run.inputs;
  Records& records = run.records;
  const std::string template_name = TemplateName(settings);
  if (const std::string* input =
          InputThatIsStandardOutput(file_system, settings, records.out, template_name)) {
    return StandardOutputIsInputStop(*input);
  }
  if (Stopping<> opened =
          OpenInputs(file_system, settings, inputs, run.renderer, records.out, template_name);
      !opened.ok()) {
    return opened;
  }
  // An interruption while the run waits for a lock removes the directories it made for it.
  InstallInterruptCleanup(inputs.table_reader ? inputs.table_reader->id() : FileId{},
                          inputs.template_reader ? inputs.template_reader->id() : FileId{},
                          records.out, nullptr);
  if (settings.tree) return OutsideTheTree(file_system, settings, inputs);
  return {};
}

// Locks the output directory and opens the manifest.
Stopping<> TakeOutputs(const RunOptions& settings, RunState& run) {
  if (Stopping<> taken = TakeTheOutputs(settings, run); !taken.ok()) return taken;
  // The template may have been changed by a run that held a lock this one waited for.
  if (run.inputs.template_reader) run.inputs.template_reader->Restamp();
  for (Inputs::TreeFile& file : run.inputs.tree_files) {
    if (file.reader) file.reader->Restamp();
  }
  run.records.out.Flush();
  return {};
}

// Opens the inputs, locks the output directory, opens the manifest and installs the cleanup
// after an interruption, with the table standing at its first line. Under --strict the outputs
// are taken only once the first row and the templates have shown no doubt, which WriteRows
// decides.
Stopping<> StartRun(const RunOptions& settings, RunState& run) {
  if (Stopping<> opened = OpenRun(settings, run); !opened.ok()) return opened;
  if (!settings.strict) {
    if (Stopping<> taken = TakeOutputs(settings, run); !taken.ok()) return taken;
  }
  if (!run.inputs.table_reader) return {};
  if (const Result<void> skipped = SkipByteOrderMark(*run.inputs.table_reader); !skipped.ok()) {
    return TableFailure(settings, "read", skipped.error());
  }
  return {};
}

// With a pattern, the place among the placeholders of each value that it puts into a name. The
// command line has checked the names that it gives; those of a header are checked here.
Stopping<> FindNameSlots(const RunOptions& settings, NamingCursor& cursor, const Layout& layout,
                         long long header_line) {
  for (const NameComponent& component : settings.pattern->components) {
    for (const NamePiece& piece : component.pieces) {
      if (piece.kind != NamePiece::Kind::kValue) continue;
      const auto found =
          std::find(layout.placeholders.begin(), layout.placeholders.end(), piece.text);
      if (found == layout.placeholders.end()) {
        return Stop{
            UnableToUseRow(settings.LineTold(header_line), 0, NoColumnForPattern(piece.text))};
      }
      cursor.name_slots.push_back(static_cast<size_t>(found - layout.placeholders.begin()));
    }
  }
  return {};
}

// The manifest gets its header line once the placeholders are known.
Stopping<> StartManifest(const RunOptions& settings, Records& records,
                         const std::vector<std::string>& placeholders) {
  if (!records.manifest) return {};
  if (const Result<void> started = records.manifest->Start(placeholders); !started.ok()) {
    return ManifestFailure(settings, ErrorText(started.error().code));
  }
  return {};
}

// Once the placeholders are known: the pattern learns where its values are, their scan is built,
// the template's reader holds at least twice the longest, so that the bytes kept back while an
// occurrence may straddle two reads always leave room for more, and the manifest, once it is
// open, gets its header line.
Stopping<> StartLayout(const RunOptions& settings, Inputs& inputs, Records& records,
                       NamingCursor& cursor, Renderer& renderer, const Layout& layout,
                       long long header_line, bool taken) {
  if (settings.pattern) {
    if (Stopping<> found = FindNameSlots(settings, cursor, layout, header_line); !found.ok()) {
      return found;
    }
  }
  renderer.scan = PlaceholderScan(layout.placeholders, settings.whole_words);
  if (inputs.template_reader) inputs.template_reader->Widen(2 * renderer.scan.longest());
  for (Inputs::TreeFile& file : inputs.tree_files) {
    if (file.reader) file.reader->Widen(2 * renderer.scan.longest());
  }
  renderer.template_reach = 2 * renderer.scan.longest();
  if (!taken) return {};
  return StartManifest(settings, records, layout.placeholders);
}

// Whether the row is the table's first, given without -H, and holds the placeholders' names: its
// header, probably. Names are seldom numbers, so such a row is told also where a value computed
// from it, or the condition, cannot be computed: its values were read all the same.
bool NamesInFirstRow(const RunOptions& settings, const Layout& layout, TableEvent event,
                     const Row& row) {
  const bool read = event == TableEvent::kRow || (event == TableEvent::kBadRow &&
                                                  row.wrong.kind == RowFault::Kind::kComputation);
  return read && row.number == 1 && !settings.header && !settings.grid &&
         NamesThePlaceholders(row, layout);
}

// Under --strict, before anything is touched: the doubts that the first row and the templates
// show stop the run, each told as an error, and then why nothing is written. The templates are
// scanned only where a row may be written.
Stopping<> RefuseDoubts(const RunOptions& settings, RunState& run, const Layout& layout,
                        TableEvent event, const Row& row) {
  if (event == TableEvent::kEnd) return {};
  std::vector<std::string> doubts;
  if (NamesInFirstRow(settings, layout, event, row)) {
    doubts.push_back(WarnOfNamesInFirstRow(settings.table_name, row.line, Doubt::kError));
  }
  const Result<void, RowError> recorded =
      settings.tree
          ? RecordTreeDoubts(settings, run.inputs, run.renderer, run.writer, layout, doubts)
          : RecordTemplatePlan(settings, run.inputs, run.renderer, run.writer, layout, doubts);
  if (!recorded.ok()) return Stop{recorded.error().message};
  if (doubts.empty()) return {};
  for (const std::string& doubt : doubts) TellStop(run.records, Stop{doubt});
  return Stop{StrictRefusal()};
}

// Under --strict, at the table's first row, or its end: the outputs are taken once no doubt stops
// the run, and the manifest gets its header line where the placeholders are known.
Stopping<> TakeOutputsUnlessDoubtful(const RunOptions& settings, RunState& run,
                                     const Layout& layout, bool layout_known, TableEvent event,
                                     const Row& row) {
  if (Stopping<> refused = RefuseDoubts(settings, run, layout, event, row); !refused.ok()) {
    return refused;
  }
  if (Stopping<> taken = TakeOutputs(settings, run); !taken.ok()) return taken;
  if (!layout_known) return {};
  return StartManifest(settings, run.records, layout.placeholders);
}

// A table that has no row tells so, as the end of a sweep that wrote nothing is easy to miss. A
// manifest without a header line has the columns it knows, so that no earlier one stands as
// this run's.
Stopping<> EndWithoutRows(const RunOptions& settings, Records& records, long long header_line) {
  if (header_line > 0) {
    TellStandardError(WarnOfHeaderWithoutRows(settings.table_name, header_line));
    return {};
  }
  TellStandardError(WarnOfNoHeaderLine(settings.table_name));
  return StartManifest(settings, records, {});
}

// The manifest is whole once closed; a failure of it is told as one of standard output is.
Stopping<> CloseManifest(const RunOptions& settings, Records& records) {
  const Result<void> closed = records.manifest->Close();
  if (closed.ok()) return {};
  return Stop{WriteErrorOnManifest(settings.manifest, ErrorText(closed.error().code)),
              Stop::Told::kOnError};
}

// What the table is, by its name or as standard input.
Result<FileInfo> DescribeTable(FileSystem& file_system, const RunOptions& settings) {
  return settings.table_name == kStandardInput
             ? file_system.DescribeFile(0)
             : file_system.DescribePath(settings.table_name.c_str());
}

// Whether the rest of the table may be left unread once no later row can be selected: only a
// regular file's, as the writer of a pipe would find it closed, and a grid's.
bool MayStopEarly(FileSystem& file_system, const RunOptions& settings) {
  if (settings.selection.Last() == RowSelection::kNoEnd) return false;
  if (settings.grid) return true;
  const Result<FileInfo> table = DescribeTable(file_system, settings);
  return table.ok() && table->kind == FileKind::kRegular;
}

// A row passed over whose name a selected row may get too: the name is kept, so that the
// selected row is refused as a run of the whole table would refuse it, and never written over a
// file that another task writes. A name that cannot be made is no output.
void PassOver(const RunOptions& settings, const NamingCursor& cursor, OutputsSoFar& so_far,
              const Row& row) {
  if (!KeepsRowNames(settings)) return;
  std::string name = PatternBase(settings);
  if (!MakeName(*settings.pattern, settings.width, row.number, row.values, cursor.name_slots,
                SystemNameRules(), name)
           .ok()) {
    so_far.unwritten.push_back(row.number);
    return;
  }
  so_far.KeepName(name, row.number);
}

// The table has ended: one that has no row, or of whose rows the selection takes none, tells so,
// as the end of a sweep that wrote nothing is easy to miss. Whether every row was written.
template <class Rows>
Stopping<bool> EndSeries(const RunOptions& settings, Records& records, const Rows& rows,
                         long long numbered, long long selected, bool all_written) {
  if (settings.header && rows.rows() == 0) {
    if (Stopping<> ended = EndWithoutRows(settings, records, rows.header_line()); !ended.ok()) {
      return ended.error();
    }
    return all_written;
  }
  if (settings.compute.where && numbered == 0 && rows.rows() > 0) {
    TellStandardError(
        WarnOfConditionKeepingNoRow(settings.compute.where_shown, settings.TableTold()));
    return all_written;
  }
  if (!settings.selection.All() && selected == 0) {
    TellStandardError(WarnOfSelectionOfNoRow(settings.selection.shown, settings.TableTold()));
  }
  return all_written;
}

// Hands each writer the pieces of the run that it reads and changes.
RowWritten WriteRow(const RunOptions& settings, RunState& run, const Layout& layout,
                    const Row& row) {
  FileSystem& file_system = run.file_system;
  const Inputs& inputs = run.inputs;
  if (settings.tree) {
    return settings.dry_run ? PreviewTreeRow(file_system, settings, inputs, run.records, run.so_far,
                                             run.cursor, run.renderer, run.writer, layout, row)
                            : WriteTreeRow(file_system, settings, inputs, run.records, run.so_far,
                                           run.cursor, run.renderer, run.writer, layout, row);
  }
  return settings.dry_run
             ? PreviewOutputFile(file_system, settings, inputs, run.records, run.so_far, run.cursor,
                                 run.renderer, run.writer, layout, row)
             : WriteOutputFile(file_system, settings, inputs, run.records, run.so_far, run.cursor,
                               run.renderer, run.writer, layout, row);
}

// Tells what became of a selected row's output, as the run tells every row's; the run stops
// where the row's error says so.
Stopping<> TellWritten(RunState& run, const Row& row, const RowWritten& written,
                       bool& all_written) {
  if (!written.ok() && written.error().stops_run) {
    run.records.summary.Failed(row.number);
    return Stop{written.error().message};
  }
  if (!written.ok()) {
    run.records.Failed(row.number, written.error().message);
    run.so_far.unwritten.push_back(row.number);
    all_written = false;
  } else {
    run.records.Whole(*written != OutputWritten::kUntouched);
  }
  return {};
}

// Whether writer threads may write some of the outputs: each creates its own afresh (a tree's
// row, in a directory made for it), beside the others, where nothing but its row's number tells
// it apart. A dry run and -C, which compares what is there, are written by the main thread alone,
// as are names that the row's values alone may give two rows.
bool MayWriteInThreads(const RunOptions& settings) {
  return settings.jobs > 1 && !settings.dry_run && !settings.compare &&
         (!settings.pattern || settings.pattern->numbered != std::string::npos);
}

// Whether the directories above the rows' own, or above their files, differ from row to row, by
// the number or by the values: the writers then keep to different ones.
bool RowsMaySpread(const RunOptions& settings) {
  const NamePattern* pattern = settings.pattern ? &*settings.pattern : nullptr;
  if (pattern == nullptr || pattern->numbered == std::string::npos) return false;
  for (size_t c = 0; c < pattern->numbered; ++c) {
    for (const NamePiece& piece : pattern->components[c].pieces) {
      if (piece.kind != NamePiece::Kind::kText) return true;
    }
  }
  return false;
}

// Writes the selected rows in order: each by the main thread, as a run of one thread does, or
// handed to a writer thread, which is the same to everything the run tells. The main thread names
// each row, and makes the directories above its own, in order; a writer makes the row's own
// directories, creates the file afresh and copies the template into it; the main thread then
// settles the rows in order, telling each
// as its own write would have. A row is handed out only after a row that the main thread wrote
// was created afresh (after the first row, which records the template's plan and warns of it),
// as a series written over an earlier one finds its outputs there one after another. A row
// whose writer could not create it afresh, or write it whole, is written again by the main thread
// in its place, once the rows handed out after it are undone (so that it meets the files as a
// run of one thread would), and the main thread goes on alone until it creates an output afresh.
class RowsWriter {
 public:
  RowsWriter(const RunOptions& settings, RunState& run, const Layout& layout, bool& all_written)
      : settings_(settings),
        run_(run),
        layout_(layout),
        all_written_(all_written),
        threaded_(MayWriteInThreads(settings)) {
    if (threaded_) run_.settle_rows_held = [this] { SettleBeforeWait(); };
  }
  ~RowsWriter() { run_.settle_rows_held = nullptr; }
  RowsWriter(const RowsWriter&) = delete;
  RowsWriter& operator=(const RowsWriter&) = delete;

  Stopping<> Write(const Row& row) {
    if (stopped_) return *stopped_;
    if (!threaded_) return WriteHere(row);
    waiting_.emplace_back().TakeValues(row);
    return Pump();
  }

  // What stopped the run while its rows were settled before a read of the table.
  Stopping<> Stopped() const {
    if (stopped_) return *stopped_;
    return {};
  }

  // Settles every row handed out.
  Stopping<> Settle() {
    if (stopped_) return *stopped_;
    for (;;) {
      if (Stopping<> pumped = Pump(); !pumped.ok()) return pumped;
      if (!pool_ || pool_->empty()) return {};
      SettleOldest();
    }
  }

 private:
  Stopping<> WriteHere(const Row& row) {
    run_.records.summary.Reached(row.number);
    const RowWritten written = WriteRow(settings_, run_, layout_, row);
    threads_may_ = written.ok() && *written == OutputWritten::kCreated;
    return TellWritten(run_, row, written, all_written_);
  }

  // Settles every row held before the run waits; a row that stops the run stops it once the
  // read is done, before what it read is told.
  void SettleBeforeWait() {
    if (stopped_) return;
    if (Stopping<> settled = Settle(); !settled.ok()) stopped_ = settled.error();
  }

  // Writes the rows waiting, in order: each is handed out, or written here once every row
  // handed out before it is settled.
  Stopping<> Pump() {
    while (!waiting_.empty()) {
      const bool room = !pool_ || !pool_->full();
      if (room && Hand(waiting_.front())) {
        waiting_.pop_front();
        continue;
      }
      if (pool_ && !pool_->empty()) {
        SettleOldest();
        continue;
      }
      const RowInFlight here = std::move(waiting_.front());
      waiting_.pop_front();
      if (Stopping<> written = WriteHere(here.AsRow()); !written.ok()) return written;
    }
    return {};
  }

  // Hands the row to the writers where they may write it, its name made and its directories.
  bool Hand(RowInFlight& row) {
    if (!threads_may_ || !Shareable()) return false;
    if (!pool_)
      pool_.emplace(settings_.jobs, Shared(), !settings_.tree && RowsMaySpread(settings_));
    RowInFlight& handed = pool_->vacant();
    handed.last_directory = run_.cursor.last_directory;
    handed.last_directory_made = run_.cursor.last_directory_made;
    if (!Prepare(row, handed)) return false;
    handed.number = row.number;
    handed.line = row.line;
    handed.values = std::move(row.values);
    handed.value_views = std::move(row.value_views);
    pool_->Hand(GroupOf(handed));
    return true;
  }

  // Whether the writers may write the rows: every file of the tree held whole with its plan; or
  // the template held whole with a plan to copy it from, or mapped, so that each reads it afresh
  // as the main thread does, once its first copy has recorded the plan and warned of what it
  // shows.
  bool Shareable() const {
    if (settings_.tree) return MayFillTreeInThreads(run_.inputs, run_.renderer);
    const LineReader* reader = run_.inputs.template_reader.get();
    if (reader == nullptr) return false;
    if (reader->held_whole()) return run_.renderer.plan.usable();
    return reader->mapped() && run_.renderer.plan.recorded();
  }

  // What the writers share, read only.
  SharedTemplate Shared() const {
    const LineReader* reader = run_.inputs.template_reader.get();
    SharedTemplate shared{std::nullopt,
                          reader ? reader->fd() : -1,
                          reader ? reader->id() : FileId{},
                          reader ? reader->reach() : 0,
                          run_.renderer.plan,
                          run_.renderer.scan,
                          layout_.placeholders,
                          run_.file_system};
    if (settings_.tree) {
      shared.tree.emplace(SharedTree{run_.inputs, run_.renderer.tree_plans, layout_.placeholders});
    } else if (reader->held_whole()) {
      shared.held = reader->whole();
    }
    return shared;
  }

  // Names the row handed out and makes its directories, as PrepareThreadOutput tells.
  bool Prepare(const RowInFlight& row, RowInFlight& handed) {
    const size_t slot = pool_->vacant_slot();
    if (settings_.tree) {
      return PrepareThreadTreeRow(run_.file_system, settings_, run_.inputs, run_.cursor,
                                  row.AsRow(), slot, handed.name, handed.made, handed.done);
    }
    return PrepareThreadOutput(run_.file_system, settings_, run_.cursor, row.AsRow(), slot,
                               handed.name, handed.made, handed.own);
  }

  // Undoes a row handed out, as UndoThreadOutput tells.
  void Undo(RowInFlight& undone, size_t slot) {
    if (settings_.tree) {
      UndoThreadTreeRow(undone.name, undone.made, slot);
    } else {
      UndoThreadOutput(run_.file_system, undone.name, undone.made, slot, undone.whole);
    }
  }

  // The group of the row's shared directories: a new one wherever they differ from the last
  // row's.
  uint64_t GroupOf(const RowInFlight& row) {
    const std::string_view shared = std::string_view(row.name).substr(0, row.own.shared);
    if (shared != group_directory_) {
      group_directory_.assign(shared);
      ++group_;
    }
    return group_;
  }

  // Settles the oldest row handed out once its writer is through with it; or, where it is not
  // whole, undoes it and every row handed out after it, the latest first, and has them wait to be
  // written again, with the naming as it stood before the oldest.
  void SettleOldest() {
    RowInFlight& oldest = pool_->WaitOldest();
    if (oldest.whole) {
      run_.records.summary.Reached(oldest.number);
      SettleThreadOutput(run_.records, oldest.AsRow(), oldest.name, pool_->slot(0));
      pool_->PopOldest();
      return;
    }
    pool_->WaitAll();
    run_.cursor.last_directory = oldest.last_directory;
    run_.cursor.last_directory_made = oldest.last_directory_made;
    run_.cursor.shared_directory.clear();
    for (size_t i = pool_->size(); i-- > 0;) {
      RowInFlight& undone = pool_->at(i);
      Undo(undone, pool_->slot(i));
      waiting_.push_front(std::move(undone));
    }
    pool_->Clear();
    threads_may_ = false;
  }

  const RunOptions& settings_;
  RunState& run_;
  const Layout& layout_;
  bool& all_written_;
  const bool threaded_;
  bool threads_may_ = false;         // the last row that the main thread wrote was created
  std::deque<RowInFlight> waiting_;  // to be written before any other, in order
  std::optional<WriterPool> pool_;   // once a row is handed out
  std::optional<Stop> stopped_;      // by a row settled before the run waited
  std::string group_directory_;      // the last row's shared directories
  uint64_t group_ = 0;
};

// Writes one output file for each row of the table that fits the columns and that the selection
// takes. A row that it does not take is read only to be counted, and what is wrong with it is
// not told. Whether every row was written. Every row handed to a writer thread is settled before
// anything else is told.
template <class Rows>
Stopping<bool> WriteRows(const RunOptions& settings, RunState& run, Rows& rows) {
  Row row;
  bool all_written = true;
  long long selected = 0;
  long long numbered = 0;  // the rows that have a number, written or not
  const bool may_stop_early = MayStopEarly(run.file_system, settings);
  bool taken = !settings.strict;  // the output directory is locked and the manifest open
  bool layout_known = false;
  RowsWriter writer(settings, run, rows.layout(), all_written);
  for (;;) {
    const Result<TableEvent> event = rows.Next(row);
    if (Stopping<> stopped = writer.Stopped(); !stopped.ok()) return stopped.error();
    if (!event.ok() || *event != TableEvent::kRow) {
      if (Stopping<> settled = writer.Settle(); !settled.ok()) return settled.error();
    }
    if (!event.ok()) return TableFailure(settings, "read", event.error());
    if (*event == TableEvent::kLayout) {
      if (Stopping<> started = StartLayout(settings, run.inputs, run.records, run.cursor,
                                           run.renderer, rows.layout(), rows.header_line(), taken);
          !started.ok()) {
        return started.error();
      }
      layout_known = true;
      continue;
    }
    if (*event == TableEvent::kBadHeader) {
      return Stop{UnableToUseRow(settings.LineTold(row.line), 0, RowFaultReason(row.wrong))};
    }
    if (!taken) {
      if (Stopping<> started =
              TakeOutputsUnlessDoubtful(settings, run, rows.layout(), layout_known, *event, row);
          !started.ok()) {
        return started.error();
      }
      taken = true;
    } else if (NamesInFirstRow(settings, rows.layout(), *event, row)) {
      TellStandardError(WarnOfNamesInFirstRow(settings.table_name, row.line, Doubt::kWarning));
    }
    if (*event == TableEvent::kEnd) {
      return EndSeries(settings, run.records, rows, numbered, selected, all_written);
    }
    const bool selects = settings.selection.Selects(row.number);
    ++numbered;
    if (*event == TableEvent::kBadRow) {
      run.so_far.unwritten.push_back(row.number);
      if (selects) {
        run.records.Failed(row.number, UnableToUseRow(settings.LineTold(row.line), row.number,
                                                      RowFaultReason(row.wrong)));
      }
      all_written = all_written && !selects;
    } else if (!selects) {
      PassOver(settings, run.cursor, run.so_far, row);
    } else if (Stopping<> written = writer.Write(row); !written.ok()) {
      return written.error();
    }
    run.records.progress.RowDone(row.number);
    selected += selects;
    if (may_stop_early && row.number >= settings.selection.Last()) {
      if (Stopping<> settled = writer.Settle(); !settled.ok()) return settled.error();
      return EndSeries(settings, run.records, rows, numbered, selected, all_written);
    }
  }
}

// The size of the table where it is a regular file, which tells how far it is read; else 0.
int64_t SizeOfTable(FileSystem& file_system, const RunOptions& settings) {
  const Result<FileInfo> table = DescribeTable(file_system, settings);
  return table.ok() && table->kind == FileKind::kRegular ? table->stamp.size : 0;
}

// The progress line, where it is asked for: a grid's rows are known, and a table that is a
// regular file tells how far it is read by its bytes. Where standard output is the terminal that
// the line is drawn on, the line is cleared before the names are written.
void StartProgress(const RunOptions& settings, RunState& run) {
  if (!settings.progress) return;
  // A condition leaves out rows that are not known before they are made.
  const long long rows = settings.grid && !settings.compute.where ? settings.grid->rows : 0;
  const int64_t size = settings.grid ? 0 : SizeOfTable(run.file_system, settings);
  if (!run.records.progress.Start(rows, run.inputs.table_reader.get(), size)) return;
  const Result<FileInfo> out = run.file_system.DescribeFile(1);
  const Result<FileInfo> error = run.file_system.DescribeFile(2);
  if (IsTerminal(1) && out.ok() && error.ok() && SameFile(out->id, error->id)) {
    run.records.out.SharesTerminalWithProgress();
  }
}

// The rows come from the grid, or from the table. Reading the table may wait for its writer,
// also in the middle of a line: what was announced goes out before every read.
// The rows with their computed values, where the command line asks for any.
template <class Rows>
Stopping<bool> WriteComputedRows(const RunOptions& settings, RunState& run, Rows& rows) {
  if (!settings.compute.Computes()) return WriteRows(settings, run, rows);
  // A row passed over is computed only where its name must be kept.
  ComputedRows computed(rows, settings.compute,
                        KeepsRowNames(settings) ? nullptr : &settings.selection);
  return WriteRows(settings, run, computed);
}

Stopping<bool> WriteSeries(const RunOptions& settings, RunState& run) {
  StartProgress(settings, run);
  if (settings.grid) {
    // A row passed over is made only where its name must be kept, or where the rows that a
    // condition keeps are numbered.
    const bool every_row = KeepsRowNames(settings) || settings.compute.where.has_value();
    GridRows rows(*settings.grid, every_row ? nullptr : &settings.selection);
    return WriteComputedRows(settings, run, rows);
  }
  // A table that is no regular file may keep the run waiting for its writer.
  const Result<FileInfo> table = DescribeTable(run.file_system, settings);
  const bool may_wait = !table.ok() || table->kind != FileKind::kRegular;
  TableRows rows(settings, *run.inputs.table_reader, [&run, may_wait] {
    if (may_wait && run.settle_rows_held) run.settle_rows_held();
    run.records.FlushRecords();
  });
  return WriteComputedRows(settings, run, rows);
}

// How the summary words the run.
SummaryForm SummaryFormOf(const RunOptions& settings) {
  return {settings.compare, settings.dry_run, !settings.selection.All()};
}

// The line that sums the run up, on standard error after what standard output holds.
void TellSummary(const RunOptions& settings, Records& records) {
  SummarizeOnInterrupt(nullptr);
  records.out.Flush();
  std::string line;
  records.summary.Write(SummaryFormOf(settings), false,
                        [&line](std::string_view piece) { line += piece; });
  WriteErrorLine(line);
}

}  // namespace

bool ProcessTable(const RunOptions& settings, RunState& run) {
  if (settings.verbose) {
    SummarizeOnInterrupt(&run.records.summary, SummaryFormOf(settings));
  }
  bool all_written = false;
  if (const Stopping<> started = StartRun(settings, run); !started.ok()) {
    TellStop(run.records, started.error());
  } else {
    const Stopping<bool> written = WriteSeries(settings, run);
    if (!written.ok()) TellStop(run.records, written.error());
    all_written = written.ok() && *written;
    if (run.records.manifest) {
      const Stopping<> closed = CloseManifest(settings, run.records);
      if (!closed.ok()) TellStop(run.records, closed.error());
      all_written = all_written && closed.ok();
    }
  }
  if (!settings.dry_run) LeaveLockedDirectory(run.lock);
  run.records.progress.End();
  if (settings.verbose) TellSummary(settings, run.records);
  return all_written;
}

}  // namespace seriesgen
