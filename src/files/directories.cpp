// Making the directories of a path from the deepest that exists down, and removing them again.
#include "files/directories.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/platform.h"

namespace seriesgen {

namespace {

bool IsPathSeparator(char c) { return PathSeparators().find(c) != std::string_view::npos; }

// The end of the path of the directory above the one that ends at `end`, skipping doubled
// separators; npos at the top.
size_t EndAbove(std::string_view path, size_t end) {
  while (end > 0 && !IsPathSeparator(path[end - 1])) --end;
  while (end > 0 && IsPathSeparator(path[end - 1])) --end;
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

bool LiesWithin(std::string_view path, std::string_view directory) {
  return path == directory || (path.size() > directory.size() && path.starts_with(directory) &&
                               IsPathSeparator(path[directory.size()]));
}

bool WouldLieWithin(FileSystem& file_system, const std::string& path, std::string_view directory) {
  std::string_view there = path;
  for (;;) {
    const std::string existing = there.empty() ? "." : std::string(there);
    if (Result<std::string> resolved = file_system.ResolvedPath(existing.c_str()); resolved.ok()) {
      // What is still to be made is made of new directories, in which ".." and "." mean what
      // they say.
      std::string made = std::move(*resolved);
      const std::string_view rest = std::string_view(path).substr(there.size());
      for (size_t start = 0; start < rest.size();) {
        size_t end = rest.find_first_of(PathSeparators(), start);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view component = rest.substr(start, end - start);
        if (component == "..") {
          made.erase(std::min(made.find_last_of(PathSeparators()), made.size()));
        } else if (!component.empty() && component != ".") {
          made.append(1, '/').append(component);
        }
        start = end + 1;
      }
      return LiesWithin(made, directory);
    }
    if (there.empty()) return false;
    there = DirectoryOf(there);
  }
}

// What a file inside it could be created as, less the file's name.
Result<std::string> WhereMadeDirectory(FileSystem& file_system, const std::string& path,
                                       size_t base) {
  const Result<std::string> inside = file_system.CheckWritable((path + "/x").c_str(), base);
  if (!inside.ok()) return inside.error();
  return inside->substr(0, inside->size() - 2);
}

// A path that exists, or that fails for another reason than a missing directory, has nothing on
// it made, and costs one call.
Result<std::string> DirectoryOnceMade(FileSystem& file_system, const std::string& path, size_t base,
                                      const std::function<bool(const std::string&)>& written) {
  if (const Result<FileInfo> info = file_system.DescribePath(path.c_str());
      info.ok() || info.error().code != ENOENT || base >= path.size()) {
    return path;
  }
  std::string at = path.substr(0, base);
  std::vector<size_t> made;  // the size of `at` before each directory that would be made
  bool there = true;         // `at` names a directory that exists, while made is empty
  for (size_t start = base; start <= path.size();) {
    const size_t end = std::min(path.find_first_of(PathSeparators(), start), path.size());
    const std::string_view component = std::string_view(path).substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    const bool dots = component == "." || component == "..";
    if (!made.empty() && dots) {
      if (component == "..") {
        at.resize(made.back());
        made.pop_back();
      }
      continue;
    }
    const size_t before = at.size();
    if (!at.empty() && !IsPathSeparator(at.back())) at += '/';
    at.append(component);
    if (made.empty()) {
      if (!there) continue;
      const Result<FileInfo> info = file_system.DescribePath(at.c_str());
      if (info.ok()) {
        there = info->kind == FileKind::kDirectory;
        continue;
      }
      // A link that leads nowhere is in the way of a directory, as is what cannot be reached.
      if (info.error().code != ENOENT || dots || file_system.DescribePath(at.c_str(), false).ok()) {
        there = false;
        continue;
      }
    }
    const Result<std::string> where = file_system.CheckWritable(at.c_str(), base);
    if (!where.ok()) return where.error();
    if (written(*where)) return Error{ENOTDIR};
    made.push_back(before);
  }
  return at.empty() ? "." : at;
}

// The common case, a directory whose parent exists, costs one call; each missing one above it
// costs one more (on Windows two, as the system's "not found" is told from a file in the way by
// a look at the parent).
Result<void> MakeDirectories(FileSystem& file_system, std::string_view path, size_t base,
                             MadeDirectories& made) {
  made = 0;
  struct Missing {
    size_t end;    // of its path
    size_t level;  // up from path
  };
  std::vector<Missing> missing;  // the deepest first
  size_t level = 0;
  for (size_t end = path.size(); end != std::string_view::npos && end >= base;
       end = EndAbove(path, end), ++level) {
    // What comes before a ".." decides where it leads, so that goes first.
    if (EndsInDots(path.substr(0, end))) {
      missing.push_back({end, level});
      continue;
    }
    const Result<void> tried = file_system.MakeDirectory(std::string(path.substr(0, end)).c_str());
    if (tried.ok() && level < 64) made |= MadeDirectories{1} << level;
    if (tried.ok() || tried.error().code == EEXIST) break;
    if (tried.error().code != ENOENT) return tried;
    missing.push_back({end, level});
  }
  for (auto next = missing.rbegin(); next != missing.rend(); ++next) {
    const std::string directory(path.substr(0, next->end));
    if (EndsInDots(directory)) continue;
    // Another process may make one at the same moment.
    const Result<void> tried = file_system.MakeDirectory(directory.c_str());
    if (tried.ok()) {
      if (next->level < 64) made |= MadeDirectories{1} << next->level;
      continue;
    }
    if (tried.error().code == EEXIST) continue;
    return tried;
  }
  return {};
}

Result<MadeDirectories> MakeDirectoriesRecorded(
    FileSystem& file_system, std::string_view path, size_t base,
    const std::function<void(MadeDirectories)>& record) {
  MadeDirectories made = 0;
  const HeldInterruptions held;
  const Result<void> tried = MakeDirectories(file_system, path, base, made);
  record(made);
  if (!tried.ok()) return tried.error();
  return made;
}

void RemoveMadeDirectories(std::string_view path, MadeDirectories made) {
  for (size_t end = path.size(), level = 0;
       end != std::string_view::npos && level < 64 && (made >> level) != 0;
       end = EndAbove(path, end), ++level) {
    if (((made >> level) & 1) != 0 && !RemoveEmptyDirectory(path.substr(0, end)).ok()) return;
  }
}

}  // namespace seriesgen
