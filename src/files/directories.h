// The directories on an output's path: those missing made as mkdir -p makes them, and those made
// removed again where an output that failed, or a run that ended, left them empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "files/file_system.h"

namespace seriesgen {

// Which directories of a path were made, as bits: bit j for the j-th directory up from the path
// itself (bit 0 is the path), so that a path whose ".." leads back into directories that were
// there already names the made ones exactly. None more than 64 levels up is ever told made.
using MadeDirectories = uint64_t;

// The directory part of path: up to its last separator, or empty.
std::string_view DirectoryOf(std::string_view path);

// Whether path, resolved, is directory, resolved, or lies inside it.
bool LiesWithin(std::string_view path, std::string_view directory);

// Whether the directory at path, made if it is missing, would be directory or lie inside it:
// told by where the deepest part of path that exists leads.
bool WouldLieWithin(FileSystem& file_system, const std::string& path, std::string_view directory);

// Where the directory at path would be, its links resolved, once the directories missing on it
// below its first `base` bytes were made; or what would keep them from being made, as far as the
// names and permissions show.
Result<std::string> WhereMadeDirectory(FileSystem& file_system, const std::string& path,
                                       size_t base);

// The directory at path as the system would resolve it once the directories missing on it below
// its first `base` bytes (which name a directory that exists) were made in turn: a directory that
// would be made and that a ".." then leaves goes with the "..", as a new directory is empty and
// its ".." is where it was made, so that what follows is judged where it lies; the rest is left
// as it is. What would keep a directory from being made is the error: one that may not be made
// where it would be, or a file that `written` tells the run would have written at the place, told
// by the path that CheckWritable gives a file created there.
Result<std::string> DirectoryOnceMade(FileSystem& file_system, const std::string& path, size_t base,
                                      const std::function<bool(const std::string&)>& written);

// Makes the directory `path` and those above it that are missing, below its first `base` bytes
// (which name a directory that exists), leaving every directory that is there already untouched;
// `made` tells which it made, also when it fails part-way. A file in the way above the path fails
// it with ENOTDIR, a missing directory (a link that leads nowhere) with ENOENT; a file at the
// path itself is left for the caller to find, as the name of one that exists.
Result<void> MakeDirectories(FileSystem& file_system, std::string_view path, size_t base,
                             MadeDirectories& made);

// Makes the directories as MakeDirectories does and tells record which it made, also when it
// fails part-way, with the interruptions held from before the first is made until record has
// been told, so that a cleanup never misses a directory made just before it. What it made, or
// the error.
Result<MadeDirectories> MakeDirectoriesRecorded(FileSystem& file_system, std::string_view path,
                                                size_t base,
                                                const std::function<void(MadeDirectories)>& record);

// Removes the directories of path that `made` tells, the deepest first, as far as each is empty.
// Safe in a signal handler.
void RemoveMadeDirectories(std::string_view path, MadeDirectories made);

}  // namespace seriesgen
