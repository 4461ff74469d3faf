// The template tree: the shell patterns of --copy and --link, and the tree read in order with
// the rule that decides for each file.
#include "files/template_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "scratch_dir.h"

namespace seriesgen::testing {
namespace {

// The pattern has to cover the whole text, so *.bin takes mesh.bin but not mesh.bin.gz, and a star
// takes a leading dot too. A ] right after the opening bracket is a member of the set, and a
// bracket that is never closed stands for itself.
TEST(GlobMatches, MatchesAsAShellDoesButNeverAcrossASlash) {
  const struct {
    const char* glob;
    const char* text;
    bool matches;
  } cases[] = {
      {"*.bin", "mesh.bin", true},
      {"*.bin", ".hidden.bin", true},
      {"*.bin", "mesh.bin.gz", false},
      {"*", "", true},
      {"m?sh", "mesh", true},
      {"m?sh", "m/sh", false},
      {"*/mesh", "a/mesh", true},
      {"*/mesh", "a/b/mesh", false},
      {"*a*b", "xaxxb", true},
      {"*a*b", "xaxxbx", false},
      {"[abc]x", "bx", true},
      {"[!abc]x", "bx", false},
      {"[!abc]x", "dx", true},
      {"[a-c]*", "cat", true},
      {"[a-c]*", "dog", false},
      {"[]]", "]", true},
      {"[x", "[x", true},
      {"pot/*.UPF", "pot/Si.UPF", true},
      {"a*", "a/b", false},
      {"*", "a/b", false},
      // A range runs in byte order, bytes from 0x80 on after the ASCII ones.
      {"[a-\xff]", "\xe9", true},
      {"[ -\xbd]", "d", true},
      {"[\x80-\xff]", "a", false},
      {"[!\x80-\xff]x", "\xe9x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlobMatches(c.glob, c.text), c.matches) << c.glob << " " << c.text;
  }
}

TEST(ReadTemplateTree, ReadsDepthFirstInByteOrderAndLetsTheFirstRuleDecide) {
  ScratchDir dir;
  const std::string root = dir / "case";
  for (const char* sub : {"case", "case/b", "case/b/pot"}) {
    ASSERT_EQ(mkdir((dir / sub).c_str(), 0755), 0);
  }
  // The names tell byte order from an order that ignores case: '.' is 0x2e, 'B' 0x42, 'a' 0x61 and
  // 'b' 0x62, so B.in comes before a.in.
  WriteFile(root + "/a.in", "x");
  WriteFile(root + "/B.in", "x");
  WriteFile(root + "/.hidden", "x");
  WriteFile(root + "/b/pot/Si.UPF", "x");
  WriteFile(root + "/b/mesh.bin", "x");
  // chmod is not subject to the umask, so the mode expected below is exact.
  ASSERT_EQ(chmod((root + "/a.in").c_str(), 0750), 0);
  ASSERT_EQ(symlink("../a.in", (root + "/b/link").c_str()), 0);
  // The flag true links a file and false copies it. *.bin holds no slash, yet it is expected to
  // decide for b/mesh.bin in a subdirectory.
  const std::vector<TreeRule> rules = {
      {"*.bin", true}, {"b/pot/*", false}, {"*.UPF", true}, {"*.none", false}};
  const Result<TemplateTree, TreeFault> read = ReadTemplateTree(root, rules);
  ASSERT_TRUE(read.ok());
  const TemplateTree& tree = *read;
  const std::vector<const TreeRule*> unused = UnusedRules(tree, rules);
  std::vector<std::string> paths;
  for (const TreeEntry& entry : tree.entries) paths.push_back(entry.path);
  // The indexes below are places in this list, such as 2 for a.in and 7 for b/pot/Si.UPF, so a
  // file added to the tree above shifts them.
  EXPECT_EQ(paths, (std::vector<std::string>{".hidden", "B.in", "a.in", "b", "b/link", "b/mesh.bin",
                                             "b/pot", "b/pot/Si.UPF"}));
  EXPECT_EQ(tree.entries[2].mode, 0750u);
  EXPECT_EQ(tree.entries[3].kind, TreeEntry::Kind::kDirectory);
  EXPECT_EQ(tree.entries[4].kind, TreeEntry::Kind::kLink);
  EXPECT_EQ(tree.entries[4].target, "../a.in");
  EXPECT_EQ(tree.entries[5].as, TreeEntry::As::kLinked);
  EXPECT_EQ(tree.entries[7].as, TreeEntry::As::kCopied) << "the first rule given decides";
  EXPECT_EQ(tree.entries[1].as, TreeEntry::As::kRendered);
  ASSERT_EQ(unused.size(), 2u);
  EXPECT_EQ(unused[0]->glob, "*.UPF");
  EXPECT_EQ(unused[1]->glob, "*.none");
}

TEST(ReadTemplateTree, RefusesWhatIsNoTreeOfFiles) {
  ScratchDir dir;
  WriteFile(dir / "file", "x");
  ASSERT_EQ(mkdir((dir / "empty").c_str(), 0755), 0);
  // A directory inside does not count as a file, so this tree still holds none.
  ASSERT_EQ(mkdir((dir / "empty/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "fifo").c_str(), 0755), 0);
  // With a regular file present the fault cannot be kNoFile, which leaves the FIFO as the reason
  // for the refusal.
  WriteFile(dir / "fifo/a", "x");
  ASSERT_EQ(mkfifo((dir / "fifo/pipe").c_str(), 0644), 0);
  const struct {
    std::string root;
    TreeFault::Kind kind;
    std::string path;  // where the fault lies
  } cases[] = {
      {dir / "file", TreeFault::Kind::kNoDirectory, dir / "file"},
      {dir / "missing", TreeFault::Kind::kSystem, dir / "missing"},
      {dir / "empty", TreeFault::Kind::kNoFile, dir / "empty"},
      {dir / "fifo", TreeFault::Kind::kSpecialFile, dir / "fifo/pipe"},
  };
  for (const auto& c : cases) {
    const Result<TemplateTree, TreeFault> read = ReadTemplateTree(c.root, {});
    ASSERT_FALSE(read.ok()) << c.root;
    EXPECT_EQ(read.error().kind, c.kind) << c.root;
    EXPECT_EQ(read.error().path, c.path) << c.root;
  }
  // The table compares kind and path alone; the system's own error code is checked here.
  const Result<TemplateTree, TreeFault> missing = ReadTemplateTree(dir / "missing", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().error.code, ENOENT);
}

}  // namespace
}  // namespace seriesgen::testing
