/*
 * Gives a test a directory of its own and turns what a run left there into strings, lists and maps
 * that compare with ==. A failure to make the directory or write an input throws, so a test does
 * not go on without it, while ReadFile returns an empty optional for a file it cannot open.
 */
#include "scratch_dir.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace seriesgen::testing {

ScratchDir::ScratchDir() {
  std::string pattern = std::filesystem::temp_directory_path() / "seriesgen-test-XXXXXX";
  // mkdtemp puts the real name over the six X's in place, so path_ can take the pattern only after
  // it.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream content;
  // An empty file sets only the failbit of content, so it still reads as "", not as nullopt.
  content << file.rdbuf();
  return content.str();
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> TreeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().lexically_relative(root).generic_string();
    // Links are told first because is_directory follows them: a link to a directory would come out
    // as "/".
    if (entry.is_symlink()) {
      tree[path] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else {
      tree[path] = entry.is_directory() ? "/" : ReadFile(entry.path().string()).value_or("?");
    }
  }
  return tree;
}

}  // namespace seriesgen::testing
