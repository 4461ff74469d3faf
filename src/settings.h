// What a run is given: the names and options of its command line, fixed once they are read.
#pragma once

#include <string>

namespace seriesgen {

struct Settings {
  std::string BaseName;           // the template without its extension, and the outputs' stem
  std::string VariableName;       // the placeholder
  std::string TableName;          // the table of values; "-" is standard input
  std::string Extension = "dat";  // of the template and the outputs; empty for none
  int Width = 3;                  // the fewest digits of an output's number
  std::string OutputDir;          // where the outputs go; empty for beside BaseName
  bool StdinClosed = false;       // standard input was closed when the run started
};

}  // namespace seriesgen
