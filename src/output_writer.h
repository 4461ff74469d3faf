// One output file of the series: named, announced, created without harm to any file that must not
// be written, and filled with the template copied with one value in place of the placeholder. And
// the names of the run's files, which follow from its settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "run_state.h"
#include "settings.h"

namespace seriesgen {

// BaseName with the extension.
std::string TemplateName(const Settings& settings);
// The name of output `number`: BaseName (or, with an OutputDir, its last component inside
// OutputDir), the number with at least Width digits, and the extension.
std::string OutputName(const Settings& settings, long long number);
// The directory the outputs go into: OutputDir, or else BaseName's directory ("." for none).
std::string OutputDirectory(const Settings& settings);

enum class OutputWritten { kWhole, kFailed };

// Announces output `number` on standard output and writes it with values, one for each of the
// run's placeholders. An output that cannot be created or written is reported, and the run goes
// on without it (kFailed). A template that cannot be read, or that changed while it was read,
// fails the call with the copy's error, for the caller to report and stop the run; the partial
// file is removed first.
Result<OutputWritten> WriteOutputFile(const Settings& settings, RunState& run,
                                      const std::vector<std::string_view>& values,
                                      long long number);

// Why a file must not be written, as an output or the manifest, or nullptr: it is an input,
// standard output, or the manifest.
const char* RefusalOf(const RunState& run, FileId id);

// Announces output `number` as WriteOutputFile does, and tells what can be known without writing
// it: that its name leads to an input or to standard output (kFailed).
OutputWritten PreviewOutputFile(const Settings& settings, RunState& run, long long number);

}  // namespace seriesgen
