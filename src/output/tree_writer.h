// One row's output of a template tree (-T): its directory, announced and made, and in it every
// entry of the tree: directories made, links made again, files rendered with the row's values or
// copied or linked as they are. A row is whole, or it is not there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "copy/renderer.h"
#include "copy/span_writer.h"
#include "files/inputs.h"
#include "files/outputs_so_far.h"
#include "naming/naming_cursor.h"
#include "output/output_writer.h"
#include "records/records.h"
#include "rows/row.h"

namespace seriesgen {

// Writes the row's directory. A file of the tree that cannot be read, or that changed while it
// was read, fails the row as one that cannot be written does: the row's files that do not hold
// their new content are removed, and so are the directories it made, where empty; the row's
// error says why, and the run goes on.
RowWritten WriteTreeRow(FileSystem& file_system, const OutputOptions& settings,
                        const Inputs& inputs, Records& records, OutputsSoFar& so_far,
                        NamingCursor& cursor, Renderer& renderer, SpanWriter& writer,
                        const Layout& layout, const Row& row);

// Announces the row's directory and tells, with the same messages, what would keep it from being
// written as far as the names show; the first row scans the tree's files for the warnings.
RowWritten PreviewTreeRow(FileSystem& file_system, const OutputOptions& settings,
                          const Inputs& inputs, Records& records, OutputsSoFar& so_far,
                          const NamingCursor& cursor, Renderer& renderer, SpanWriter& writer,
                          const Layout& layout, const Row& row);

// Records the plan of each file of the tree that is rendered, copying it into nothing, unless it
// is recorded already, and adds the doubts that the plans show to doubts, as errors; or gives the
// row's error of a file that cannot be read.
Result<void, RowError> RecordTreeDoubts(const OutputOptions& settings, const Inputs& inputs,
                                        Renderer& renderer, SpanWriter& writer,
                                        const Layout& layout, std::vector<std::string>& doubts);

// What every writer thread of a tree's rows reads and none changes while they run: the tree,
// its files held whole, the plans that the first row recorded, and the placeholders.
struct SharedTree {
  const Inputs& inputs;
  const std::vector<Occurrences>& plans;
  const std::vector<std::string>& placeholders;
};

// Whether writer threads may fill rows of the tree: once every file of it that is rendered or
// copied is held whole with its plan, and its doubts are told. A tree with a file too large to
// hold is written by the main thread alone.
bool MayFillTreeInThreads(const Inputs& inputs, const Renderer& renderer);

// A row of the tree that a writer thread may fill, beside others at once: where its directory is
// made now, by this run, for the row, so that nothing else leads into it and every entry is new.
// Names the row and makes its directory, registered in the cleanup's slot with the directories
// made for it (made) and by entry what the writer makes (done); name and done must outlive the
// slot. Or false, with nothing made and nothing registered, where the row is to be written by
// the main thread (which then tells why a row cannot be made, or is refused, in order).
bool PrepareThreadTreeRow(FileSystem& file_system, const OutputOptions& settings,
                          const Inputs& inputs, NamingCursor& cursor, const Row& row, size_t slot,
                          std::string& name, MadeDirectories& made, std::vector<char>& done);

// Fills the row's directory, name, in slot, with every entry of the tree, by a writer thread:
// whether the row is whole. Where anything fails, nothing that it made is left.
bool FillThreadTreeRow(FileSystem& file_system, const SharedTree& shared, const std::string& name,
                       const std::vector<std::string_view>& values, size_t slot,
                       SpanWriter& writer);

// Undoes a row that a writer thread filled (whole) or left (removed), in slot, made directories:
// what it holds is removed, and its directory and those made for it where empty, so that the
// main thread writes the row afresh. Later rows are undone first.
void UndoThreadTreeRow(const std::string& name, MadeDirectories made, size_t slot);

}  // namespace seriesgen
