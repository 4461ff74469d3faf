// The run itself: opens the table and the template, locks the directory the outputs go into and
// the manifest, and has one output file written for each value, or row of values, of the table.
#pragma once

#include <string>
#include <vector>

#include "files/template_tree.h"
#include "output/output_writer.h"
#include "rows/table_rows.h"
#include "run/run_state.h"

namespace seriesgen {

// What the run is told: the writers' options and the table reader's, and what only the run reads.
struct RunOptions : OutputOptions, TableOptions {
  bool stdin_closed = false;         // standard input was closed when the run started
  std::string manifest;              // the file that records each output's values, if any
  bool dry_run = false;              // nothing is created, written or removed
  std::vector<TreeRule> tree_rules;  // which of the tree's files are copied or linked as they are
  bool verbose = false;              // the run is summed up at its end on standard error
  bool progress = false;     // a line on a terminal's standard error tells how far the run is
  bool whole_words = false;  // a placeholder matches only as a whole word
  bool strict = false;       // a warning that the sweep is probably wrong fails the run
  int jobs = 1;              // the threads that write the outputs
};

// Opens the inputs and writes one output file per value of the table, numbered from 1; false
// when anything failed, after telling what.
bool ProcessTable(const RunOptions& settings, RunState& run);

}  // namespace seriesgen
