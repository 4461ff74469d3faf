// Making the directories of a path, as mkdir -p does but never above a base, and removing those
// made where they are empty.
#include "files/directories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/platform.h"
#include "gtest/gtest.h"
#include "scratch_dir.h"

namespace seriesgen::testing {
namespace {

SystemFileSystem file_system;

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(MakeDirectories, MakesWhatIsMissingAndTellsWhichItMade) {
  ScratchDir dir;
  const std::string base = dir.path() + "/";
  MadeDirectories made = 99;
  ASSERT_TRUE(MakeDirectories(file_system, base + "a/b//c", base.size(), made).ok());
  EXPECT_TRUE(IsDirectory(base + "a/b/c"));
  EXPECT_EQ(made, 0b111u);
  // What exists is left as it is, and nothing was made.
  ASSERT_TRUE(MakeDirectories(file_system, base + "a/b", base.size(), made).ok());
  EXPECT_EQ(made, 0u);
  ASSERT_TRUE(MakeDirectories(file_system, base + "a/e", base.size(), made).ok());
  EXPECT_EQ(made, 0b1u);
  // A ".." that leads back into a directory that was there: only the new ones are told.
  ASSERT_TRUE(MakeDirectories(file_system, base + "n/../a/f", base.size(), made).ok());
  EXPECT_TRUE(IsDirectory(base + "n") && IsDirectory(base + "a/f"));
  EXPECT_EQ(made, 0b1001u) << "a/f and n are new; n/../a and n/.. are not";
  // Directories that end in dots exist once what comes before them does.
  ASSERT_TRUE(MakeDirectories(file_system, base + ".", base.size(), made).ok());
  ASSERT_TRUE(MakeDirectories(file_system, "..", 0, made).ok());
}

TEST(MakeDirectories, FailsOnAFileInTheWayAndOnAMissingBase) {
  ScratchDir dir;
  const std::string base = dir.path() + "/";
  WriteFile(base + "file", "x");
  MadeDirectories made = 99;
  Result<void> tried = MakeDirectories(file_system, base + "file/sub/deeper", base.size(), made);
  ASSERT_FALSE(tried.ok());
  EXPECT_EQ(tried.error().code, ENOTDIR);
  EXPECT_EQ(made, 0u);
  // Nothing is made above the base, even where it could be.
  const std::string missing_base = base + "no/";
  tried = MakeDirectories(file_system, missing_base + "x/y", missing_base.size(), made);
  ASSERT_FALSE(tried.ok());
  EXPECT_EQ(tried.error().code, ENOENT);
  EXPECT_FALSE(IsDirectory(base + "no"));
}

// A directory that would be made and that a ".." leaves goes with it; a ".." after one that exists
// is the system's to resolve; a file that the run would have written stands in the way.
TEST(DirectoryOnceMade, DropsWhatALiteralDotDotLeavesOfTheDirectoriesMade) {
  ScratchDir dir;
  const std::string base = dir.path() + "/";
  ASSERT_EQ(mkdir((base + "e").c_str(), 0755), 0);
  ASSERT_EQ(symlink("nowhere", (base + "dangling").c_str()), 0);
  const std::string written = base + "w";
  const auto once_made = [&](const std::string& path) {
    const Result<std::string> at =
        DirectoryOnceMade(file_system, base + path, base.size(),
                          [&](const std::string& where) { return where == written; });
    return at.ok() ? at->substr(std::min(base.size(), at->size())) : ErrorText(at.error().code);
  };
  const struct {
    const char* path;
    std::string expected;  // below base, or the error's text
  } cases[] = {
      {"e/../e", "e/../e"},  // there already: nothing is made
      {"n/x/../q", "n/q"},
      {"n/x/y/../../q", "n/q"},
      {"n/./x//../..", ""},
      {"e/x/../../q", "e/../q"},
      {"dangling/../q", "dangling/../q"},
      {"n/../w/x", ErrorText(ENOTDIR)},
      {"w/x", ErrorText(ENOTDIR)},
  };
  for (const auto& c : cases) EXPECT_EQ(once_made(c.path), c.expected) << c.path;
}

TEST(RemoveMadeDirectories, RemovesTheEmptyOnesMadeAndNoOther) {
  ScratchDir dir;
  const std::string base = dir.path() + "/";
  MadeDirectories made = 0;
  ASSERT_TRUE(MakeDirectories(file_system, base + "kept/a/b/c", base.size(), made).ok());
  WriteFile(base + "kept/a/file", "x");
  // c and b go, a holds a file and stays, and so does everything above it.
  RemoveMadeDirectories(base + "kept/a/b/c", made);
  EXPECT_EQ(ListDir(base + "kept/a"), std::vector<std::string>{"file"});
  ASSERT_TRUE(MakeDirectories(file_system, base + "kept/x/y", base.size(), made).ok());
  RemoveMadeDirectories(base + "kept/x/y", 0);
  EXPECT_TRUE(IsDirectory(base + "kept/x/y")) << "nothing told, nothing removed";
  RemoveMadeDirectories(base + "kept/x/y", made);
  EXPECT_EQ(ListDir(base + "kept"), std::vector<std::string>{"a"});
  // A directory that was there and is empty stays, though a ".." put it among new ones.
  ASSERT_EQ(mkdir((base + "keep").c_str(), 0755), 0);
  ASSERT_TRUE(MakeDirectories(file_system, base + "new/../keep/sub", base.size(), made).ok());
  RemoveMadeDirectories(base + "new/../keep/sub", made);
  EXPECT_EQ(ListDir(base + "keep"), std::vector<std::string>{});
  EXPECT_TRUE(IsDirectory(base + "keep"));
  EXPECT_FALSE(IsDirectory(base + "new"));
}

}  // namespace
}  // namespace seriesgen::testing
