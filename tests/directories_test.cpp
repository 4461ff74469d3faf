// Making the directories of a path, as mkdir -p does but never above a base, and removing those
// made where they are empty.
#include "directories.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "scratch_dir.h"

namespace seriesgen::testing {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(MakeDirectories, MakesWhatIsMissingAndTellsTheShallowestMade) {
  ScratchDir dir;
  const std::string base = dir.path() + "/";
  size_t made = 99;
  ASSERT_TRUE(MakeDirectories(base + "a/b//c", base.size(), made).ok());
  EXPECT_TRUE(IsDirectory(base + "a/b/c"));
  EXPECT_EQ(made, base.size() + 1);
  // What exists is left as it is, and nothing was made.
  ASSERT_TRUE(MakeDirectories(base + "a/b", base.size(), made).ok());
  EXPECT_EQ(made, 0u);
  ASSERT_TRUE(MakeDirectories(base + "a/b/../d", base.size(), made).ok());
  EXPECT_TRUE(IsDirectory(base + "a/d"));
  EXPECT_EQ(made, (base + "a/b/../d").size());
  ASSERT_TRUE(MakeDirectories(base + "a/e", base.size(), made).ok());
  EXPECT_EQ(made, base.size() + 3);
}

TEST(MakeDirectories, FailsOnAFileInTheWayAndOnAMissingBase) {
  ScratchDir dir;
  const std::string base = dir.path() + "/";
  WriteFile(base + "file", "x");
  size_t made = 99;
  Result<void> tried = MakeDirectories(base + "file/sub/deeper", base.size(), made);
  ASSERT_FALSE(tried.ok());
  EXPECT_EQ(tried.error().code, ENOTDIR);
  EXPECT_EQ(made, 0u);
  // Nothing is made above the base, even where it could be.
  const std::string missing_base = base + "no/";
  tried = MakeDirectories(missing_base + "x/y", missing_base.size(), made);
  ASSERT_FALSE(tried.ok());
  EXPECT_EQ(tried.error().code, ENOENT);
  EXPECT_FALSE(IsDirectory(base + "no"));
}

TEST(RemoveMadeDirectories, RemovesTheEmptyOnesMadeAndNoOther) {
  ScratchDir dir;
  const std::string base = dir.path() + "/";
  size_t made = 0;
  ASSERT_TRUE(MakeDirectories(base + "kept/a/b/c", base.size(), made).ok());
  WriteFile(base + "kept/a/file", "x");
  // Made from b down: c and b go, a holds a file and stays, and so does all above it.
  RemoveMadeDirectories(base + "kept/a/b/c", base.size() + 6);
  EXPECT_EQ(ListDir(base + "kept/a"), std::vector<std::string>{"file"});
  ASSERT_TRUE(MakeDirectories(base + "kept/x/y", base.size(), made).ok());
  RemoveMadeDirectories(base + "kept/x/y", 0);
  EXPECT_TRUE(IsDirectory(base + "kept/x/y")) << "made 0 removes nothing";
  RemoveMadeDirectories(base + "kept/x/y", base.size());
  EXPECT_EQ(ListDir(base + "kept"), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace seriesgen::testing
