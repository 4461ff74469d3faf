// What a run changes as it goes, from the command line to the last output file: the inputs being
// read, standard output, the plan of the template, the writer, and what is known of the outputs.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "copy.h"
#include "line_reader.h"
#include "platform.h"
#include "span_writer.h"
#include "standard_output.h"

namespace seriesgen {

struct RunState {
  StandardOutput Out{1};
  std::unique_ptr<LineReader> Table;
  std::unique_ptr<LineReader> Template;
  Occurrences Plan;  // of the placeholder in the template, from the first file copied whole
  SpanWriter Writer;
  bool OutputsExist = false;  // the last output existed already, so this one likely does too
  FileId OutputDirId;         // of the directory the outputs go into
  // The outputs written so far that have other names too (links), with their numbers.
  std::vector<std::pair<FileId, long long>> Aliased;
};

}  // namespace seriesgen
