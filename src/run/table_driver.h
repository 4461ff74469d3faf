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
};

// Opens the inputs and writes one output file per value of the table, numbered from 1; false
// when anything failed, after telling what.
bool ProcessTable(const RunOptions& settings, RunState& run);

}  // namespace seriesgen
