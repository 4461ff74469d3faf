// The run itself: opens the table and the template, locks the directory the outputs go into, and
// has one output file written for each value, or row of values, of the table.
#pragma once

#include <functional>
#include <string>

#include "line_reader.h"
#include "result.h"
#include "run_state.h"
#include "settings.h"
#include "standard_output.h"

namespace seriesgen {

// Opens the inputs and writes one output file per value of the table, numbered from 1; false
// when anything failed, after telling what.
bool ProcessTable(const Settings& settings, RunState& run);

// Reads the next line of the table into value: true when there was one, false once the table is
// exhausted. Carriage returns are dropped before lines are told apart, and so is the line feed
// that ends a line; a last line of only carriage returns is therefore no line. A read of the
// table may wait for its writer, so before_read, when given, is called before each.
Result<bool> ReadValueLine(LineReader& table, std::string& value,
                           const std::function<void()>& before_read = {});

}  // namespace seriesgen
