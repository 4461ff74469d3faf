// The command line: the options and the names read into the run's settings, or the reply that
// answers it instead.
#pragma once

#include <string>
#include <vector>

#include "app/settings.h"

namespace seriesgen {

enum class Request { kRun, kHelp, kVersion, kUsageError };

// What a command line asks for: a run with its settings, or the lines that answer it instead
// (the help, the credit line, or what is wrong with it, the usage line and where to read more);
// and whether it holds -E, which sends the reply of a usage error to standard error too.
struct CommandLine {
  Request request = Request::kRun;
  Settings settings;
  std::vector<std::string> reply;
  bool stderr_messages = false;
};

// Reads the options and the three names. The first argument that is no option ("-" alone is a
// name) starts the names, which are read whatever they start with; after the last name come
// options again. "--" ends the options. arguments[0] is the program's name, as the usage line
// gives it.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments, bool stdin_closed);

// The credit line, which starts every run and answers --version.
extern const char* const kCreditLine;

}  // namespace seriesgen
