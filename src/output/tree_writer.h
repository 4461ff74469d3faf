// One row's output of a template tree (-T): its directory, announced and made, and in it every
// entry of the tree: directories made, links made again, files rendered with the row's values or
// copied or linked as they are. A row is whole, or it is not there.
#pragma once

#include <string>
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

}  // namespace seriesgen
