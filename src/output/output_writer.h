// One output file of the series: announced, opened as one decision (new, written over,
// compared, compared only, or refused with its reason), filled with the template copied with a
// row's values, and put into the manifest once it is whole. And the dry run's look at an output,
// which tells what the names' states show without writing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/line_reader.h"
#include "base/result.h"
#include "copy/copy.h"
#include "copy/renderer.h"
#include "copy/span_writer.h"
#include "files/directories.h"
#include "files/file_system.h"
#include "files/inputs.h"
#include "files/outputs_so_far.h"
#include "naming/naming_cursor.h"
#include "naming/output_name.h"
#include "output/refusal.h"
#include "records/records.h"
#include "records/standard_output.h"
#include "rows/computed_rows.h"
#include "rows/grid.h"
#include "rows/row.h"
#include "rows/row_selection.h"

namespace seriesgen {

// What the writers of the outputs are told: how the outputs are named and written, which rows
// are written, and the table, as the messages name it.
struct OutputOptions : NamingOptions {
  std::string table_name;  // the table of values; "-" is standard input
  bool compare = false;    // an output that holds its bytes already is left alone
  bool tree = false;       // BaseName is a directory of templates, one a file
  RowSelection selection;  // the rows written; every row unless given
  // The table made from -g and -z, given instead of TableName.
  std::optional<seriesgen::Grid> grid;
  ComputeOptions compute;        // the values computed for each row, and the rows kept
  bool stderr_messages = false;  // messages go to standard error, the names alone to output
  bool changed_only = false;     // a name is told only where the run created or changed it

  // The table, and a line of it, as the messages name them.
  std::string TableTold() const { return grid ? "the grid" : "ScriptFile " + table_name; }
  std::string LineTold(long long line) const {
    return TableTold() + (grid ? "'s row " : " line ") + std::to_string(line);
  }
};

// kCreated: whole, in a file that its open created (a tree's row: in a directory made for it);
// kUntouched: whole, as it was already, and left untouched.
enum class OutputWritten { kWhole, kCreated, kUntouched };

// Why a row's output is not written: the message that the driver tells after the output's name,
// or in its place where the row cannot be named. The run goes on without the output, unless the
// template could not be read, or changed while it was read, which stops the run (stops_run); a
// tree's file that cannot be read fails its row alone.
struct RowError {
  std::string message;
  bool stops_run = false;
};

// What became of a row's output, or the row's error.
using RowWritten = Result<OutputWritten, RowError>;

// The row's error of an output that cannot be created, by its name and why.
RowError CannotCreate(std::string_view name, std::string_view reason);
// The row's error of a template, as the messages name it, that could not be read.
RowError TemplateUnread(const OutputOptions& settings, std::string_view told, const Error& error);

// The template of one output file and how it is copied: its reader and its plan, the
// placeholders, values and scan of the copy (none for a file copied as it is), and the
// permission bits that a new file is given, and that the process's mask takes off them.
struct FileSource {
  std::string_view told;  // the template, as the messages name it
  LineReader& reader;
  Occurrences& plan;
  Replacement replacement;
  uint32_t mode = 0666;  // of a new file, less the umask's
  uint32_t creation_mask = 0;
};

// Announces the row's output on standard output and writes it with the row's values, one for
// each of the layout's placeholders. An output that cannot be created or written, and a template
// that cannot be read, is the row's error; the partial file is removed first.
RowWritten WriteOutputFile(FileSystem& file_system, const OutputOptions& settings,
                           const Inputs& inputs, Records& records, OutputsSoFar& so_far,
                           NamingCursor& cursor, Renderer& renderer, SpanWriter& writer,
                           const Layout& layout, const Row& row);

// Writes one file of a tree's row, name, from source, as WriteOutputFile writes an output, but
// announced and put into the manifest by the row.
RowWritten WriteTreeFile(FileSystem& file_system, const OutputOptions& settings,
                         const Inputs& inputs, Records& records, OutputsSoFar& so_far,
                         SpanWriter& writer, const Row& row, const std::string& name,
                         const FileSource& source);

// The number of an earlier output of this run that the file or directory info, reached under
// name, is, if it is one; and the words that refuse it.
std::optional<long long> EarlierOutputIn(FileSystem& file_system, const OutputOptions& settings,
                                         const OutputsSoFar& so_far, const std::string& name,
                                         const FileInfo& info, long long number);
std::string WrittenByThisRun(const OutputOptions& settings, long long earlier);

// Adds to doubts, worded as told, each placeholder that nothing uses: one that occurs, by
// `occurs`, nowhere in the templates that `where` names (the template's name, or "the tree " and
// its name), and that neither the name pattern nor an expression takes. A single one leaves every
// output a copy of them, one of several leaves its column filling nothing.
void AddPlaceholdersFoundNowhere(const OutputOptions& settings,
                                 const std::vector<std::string>& placeholders,
                                 const std::vector<bool>& occurs, const std::string& where,
                                 Doubt told, std::vector<std::string>& doubts);

// Adds to doubts, worded as told, what the plan of the template (or file of a tree) where,
// recorded whole, shows of each placeholder: the first line on which it occurs again after the
// occurrence replaced, and the first on which the occurrence replaced lies inside a longer word.
void AddTemplateDoubts(const Occurrences& plan, const std::vector<std::string>& placeholders,
                       std::string_view where, Doubt told, std::vector<std::string>& doubts);

// Tells each doubt on standard error, as a warning.
void WarnOfDoubts(const std::vector<std::string>& doubts);

// Records the plan of the template, copying it into nothing, unless it is recorded already, and
// adds the doubts it shows to doubts, as errors; or gives the row's error of a template that
// cannot be read.
Result<void, RowError> RecordTemplatePlan(const OutputOptions& settings, const Inputs& inputs,
                                          Renderer& renderer, SpanWriter& writer,
                                          const Layout& layout, std::vector<std::string>& doubts);

// Whether the rows' names are kept: with a selection, a pattern whose names do not differ by their
// numbers alone may give a passed row's name to a selected row as well.
bool KeepsRowNames(const OutputOptions& settings);

// Announces the name of the row's output (with -T, its directory), and gives it; or the row's
// error: the pattern cannot name it (told with the row's line, in place of the name), or an
// earlier row that the selection passed over, or one that it took and that is not unwritten, has
// the name.
Result<std::string, RowError> AnnounceOutput(const OutputOptions& settings,
                                             const NamingCursor& cursor, OutputsSoFar& so_far,
                                             Records& records, const Row& row);

// In a dry run, with a pattern: where the directory would be, its links resolved, once the run
// had made it and those missing above it, with the manifest and the files that the outputs so far
// would be written at in their places; or what would keep it from being made.
Result<std::string> PreviewDirectory(FileSystem& file_system, const OutputOptions& settings,
                                     const Records& records, const OutputsSoFar& so_far,
                                     const std::string& directory);

// Announces the row's output as WriteOutputFile does, and gives, as the row's error with the same
// messages, what would keep it from being written as far as the file system shows without
// writing; it takes every output that it does not refuse to be written whole. The template is
// scanned for the first row, for its warnings, and fails as WriteOutputFile's copy does.
RowWritten PreviewOutputFile(FileSystem& file_system, const OutputOptions& settings,
                             const Inputs& inputs, Records& records, OutputsSoFar& so_far,
                             const NamingCursor& cursor, Renderer& renderer, SpanWriter& writer,
                             const Layout& layout, const Row& row);

// The directories of a row's output from the one that holds its number down, which a writer
// thread makes itself, below the first `base` bytes of the output's directory: `levels` tells
// them as bits, none where the number is in the file's own name. shared is where the directories
// end that rows may share, above the row's own or the file's: writers keep out of each other's,
// as the system makes one entry at a time in a directory.
struct OwnDirectories {
  size_t base = 0;
  MadeDirectories levels = 0;
  size_t shared = 0;
};

// A row's output that a writer thread may create afresh, beside others at once: where no other
// name can lead to its file. That is so without a pattern, whose names differ by their numbers
// alone in one directory, and with a pattern whose names differ by their numbers where the
// directories from the one that holds the number down are made for this row, by its writer; a
// file created by the exclusive open has no other name. Gives the row's name, registered in the
// cleanup's slot with the directories above its own made for it (made), and its own (own); name
// must outlive the slot. Or false, with nothing made and nothing registered, where the row is to
// be written by the main thread.
bool PrepareThreadOutput(FileSystem& file_system, const OutputOptions& settings,
                         NamingCursor& cursor, const Row& row, size_t slot, std::string& name,
                         MadeDirectories& made, OwnDirectories& own);

// In a writer thread, in a step on the output's slot: makes the output's own directories, adds
// them to made, and tells the cleanup. Whether each was made, none there before.
bool MakeOwnDirectories(FileSystem& file_system, const std::string& name, const OwnDirectories& own,
                        size_t slot, MadeDirectories& made);

// Tells the row's output that a writer thread has created and closed whole, in slot, as
// WriteOutputFile tells a whole output under -E: its name once it is whole, and its row in the
// manifest.
void SettleThreadOutput(Records& records, const Row& row, const std::string& name, size_t slot);

// Undoes a row's output that a writer thread wrote (whole) or left (removed), in slot, made
// directories: the file is removed, and the directories where that leaves them empty, so that
// the main thread writes the row afresh. Later rows' outputs are undone first.
void UndoThreadOutput(FileSystem& file_system, const std::string& name, MadeDirectories made,
                      size_t slot, bool whole);

}  // namespace seriesgen
