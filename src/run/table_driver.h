// The run itself: opens the table and the template, locks the directory the outputs go into and
// the manifest, and has one output file written for each value, or row of values, of the table.
#pragma once

#include "app/settings.h"
#include "output/run_state.h"

namespace seriesgen {

// Opens the inputs and writes one output file per value of the table, numbered from 1; false
// when anything failed, after telling what.
bool ProcessTable(const Settings& settings, RunState& run);

}  // namespace seriesgen
