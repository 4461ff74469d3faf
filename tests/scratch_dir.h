// A scratch directory for a test, whole files written and read in it, and the times of a file.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace seriesgen::testing {

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
std::optional<std::string> ReadFile(const std::string& path);
// The names in a directory, sorted.
std::vector<std::string> ListDir(const std::string& path);
// Every file, directory and link below root, by its path from root: a file by its content, a
// directory by "/", a link by "-> " and its text.
std::map<std::string, std::string> TreeOf(const std::string& root);

// The times of a stat, as futimens takes them back; macOS names them differently.
inline timespec AccessTime(const struct stat& st) {
#ifdef __APPLE__
  return st.st_atimespec;
#else
  return st.st_atim;
#endif
}

inline timespec ModificationTime(const struct stat& st) {
#ifdef __APPLE__
  return st.st_mtimespec;
#else
  return st.st_mtim;
#endif
}

}  // namespace seriesgen::testing
