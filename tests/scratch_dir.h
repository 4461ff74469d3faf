// A scratch directory for a test, and whole files written and read in it.
#pragma once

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

}  // namespace seriesgen::testing
