// The directory that the run locks, the one its outputs go into, and those of its path that the
// run made, which go again at the end where the run left them empty.
#pragma once

#include <string>

#include "files/directories.h"

namespace seriesgen {

struct OutputLock {
  std::string locked_directory;
  MadeDirectories locked_made = 0;
};

}  // namespace seriesgen
