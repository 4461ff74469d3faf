// What a run is given: the names and options of its command line, fixed once they are read.
#pragma once

#include <string>
#include <vector>

#include "run/table_driver.h"

namespace seriesgen {

// The run's options, and what only the tool reads: the placeholders as given, whether the grid
// is only printed, and the arguments that the run ignores.
struct Settings : RunOptions {
  std::string variable_name;  // the placeholder, or with columns the list of them
  bool print_table = false;   // the grid is printed as a table, and nothing is written
  // The arguments after TableName that are no option, which the run ignores and warns of.
  std::vector<std::string> ignored_arguments;
};

}  // namespace seriesgen
