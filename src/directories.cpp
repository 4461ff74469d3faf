// Making the directories of a path from the deepest that exists down, and removing them again.
#include "directories.h"

#include <cerrno>
#include <string>
#include <vector>

#include "platform.h"

namespace seriesgen {

namespace {

bool IsSeparator(char c) { return PathSeparators().find(c) != std::string_view::npos; }

// The end of the path of the directory above the one that ends at `end`, skipping doubled
// separators; npos at the top.
size_t EndAbove(std::string_view path, size_t end) {
  while (end > 0 && !IsSeparator(path[end - 1])) --end;
  while (end > 0 && IsSeparator(path[end - 1])) --end;
  return end == 0 ? std::string_view::npos : end;
}

// Whether the last component of path is "." or "..": a directory that already exists, and was
// never made, whatever the rest of the path.
bool EndsInDots(std::string_view path) {
  const size_t slash = path.find_last_of(PathSeparators());
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last == "." || last == "..";
}

}  // namespace

std::string_view DirectoryOf(std::string_view path) {
  const size_t slash = path.find_last_of(PathSeparators());
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// The common case, a directory whose parent exists, costs one call; each missing one above it
// costs one more.
Result<void> MakeDirectories(std::string_view path, size_t base, size_t& made) {
  made = 0;
  std::vector<size_t> missing;  // the ends of the paths found missing, the deepest first
  for (size_t end = path.size();; end = EndAbove(path, end)) {
    if (end == std::string_view::npos || end < base) return Error{ENOENT};
    // What comes before a ".." decides where it leads, so that goes first.
    if (EndsInDots(path.substr(0, end))) {
      missing.push_back(end);
      continue;
    }
    const Result<void> tried = MakeDirectory(std::string(path.substr(0, end)).c_str());
    if (tried.ok()) made = end;
    if (tried.ok() || tried.error().code == EEXIST) break;
    if (tried.error().code != ENOENT) return tried;
    missing.push_back(end);
  }
  for (auto end = missing.rbegin(); end != missing.rend(); ++end) {
    if (EndsInDots(path.substr(0, *end))) continue;
    // Another process may make one at the same moment. A directory whose parent is there but
    // cannot be made under it has a file for a parent (which Windows calls a path not found).
    const Result<void> tried = MakeDirectory(std::string(path.substr(0, *end)).c_str());
    if (!tried.ok() && tried.error().code == ENOENT) return Error{ENOTDIR};
    if (!tried.ok() && tried.error().code != EEXIST) return tried;
    if (tried.ok() && made == 0) made = *end;
  }
  return {};
}

void RemoveMadeDirectories(std::string_view directory, size_t made) {
  if (made == 0) return;
  while (directory.size() >= made &&
         (EndsInDots(directory) || RemoveEmptyDirectory(directory).ok())) {
    directory = DirectoryOf(directory);
  }
}

}  // namespace seriesgen
