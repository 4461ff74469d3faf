// The directories on an output's path: those missing made as mkdir -p makes them, and those made
// removed again where an output that failed, or a run that ended, left them empty.
#pragma once

#include <cstddef>
#include <string_view>

#include "result.h"

namespace seriesgen {

// The directory part of path: up to its last separator, or empty.
std::string_view DirectoryOf(std::string_view path);

// Makes the directory `path` and those above it that are missing, below its first `base` bytes,
// leaving every directory that is there already untouched; `made` is then the length of the path
// of the shallowest it made, or 0, also when it fails part-way. A file in the way above the path
// fails it with ENOTDIR, a missing base with ENOENT; a file at the path itself is left for the
// caller to find, as the name of one that exists.
Result<void> MakeDirectories(std::string_view path, size_t base, size_t& made);

// Removes the directory and each above it whose path is at least `made` bytes long, the deepest
// first, as far as each is empty; made 0 removes none. Safe in a signal handler.
void RemoveMadeDirectories(std::string_view directory, size_t made);

}  // namespace seriesgen
