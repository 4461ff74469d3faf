// One output file of the series: announced, opened as one decision (new, written over,
// compared, compared only, or refused with its reason), filled with the template copied with a
// row's values, and put into the manifest once it is whole. And the dry run's look at an output,
// which tells what the names' states show without writing.
#pragma once

#include "result.h"
#include "run_state.h"
#include "settings.h"
#include "table_rows.h"

namespace seriesgen {

enum class OutputWritten { kWhole, kFailed };

// Announces the row's output on standard output and writes it with the row's values, one for
// each of the layout's placeholders. An output that cannot be created or written is reported,
// and the run goes on without it (kFailed). A template that cannot be read, or that changed
// while it was read, fails the call with the copy's error, for the caller to report and stop
// the run; the partial file is removed first.
Result<OutputWritten> WriteOutputFile(const Settings& settings, RunState& run, const Layout& layout,
                                      const Row& row);

// Announces the row's output as WriteOutputFile does, and tells, with the same messages, what
// would keep it from being written as far as the file system shows without writing (kFailed);
// it takes every output that it does not refuse to be written whole. The template is scanned
// for the first row, for its warnings, and fails the call as WriteOutputFile's copy does.
Result<OutputWritten> PreviewOutputFile(const Settings& settings, RunState& run,
                                        const Layout& layout, const Row& row);

}  // namespace seriesgen
