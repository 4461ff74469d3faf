// What the cleanup after an interruption removes of the output being written, and what it must
// leave: a file that may be somebody else's, an input, a FIFO, a link, or a file now under the
// name that is not the one written.
#include "records/interrupt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "base/platform.h"
#include "gtest/gtest.h"
#include "records/standard_output.h"
#include "scratch_dir.h"

namespace seriesgen::testing {
namespace {

// The cleanup knows the table and the template of a run; these are the files "LIST" and
// "DECK.dat" of dir.
class Cleanup {
 public:
  explicit Cleanup(const ScratchDir& dir) : out_(open("/dev/null", O_WRONLY | O_CLOEXEC)) {
    WriteFile(dir / "LIST", "");
    WriteFile(dir / "DECK.dat", "");
    InstallInterruptCleanup(IdOf(dir / "LIST"), IdOf(dir / "DECK.dat"), out_, nullptr);
  }
  ~Cleanup() {
    EndInterruptCleanup();
    out_.Close().IgnoreError();
  }

 private:
  static FileId IdOf(const std::string& path) {
    const Result<FileInfo> info = DescribePath(path.c_str());
    return info.ok() ? info->id : FileId{};
  }
  StandardOutput out_;
};

int OpenForWriting(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}

TEST(PartialOutput, NotYetOwnedOnlyAnEmptyRegularFileThatIsNoInputIsRemoved) {
  struct Case {
    const char* what;
    std::string name;
    std::string content;  // written under name first, unless name is an input
    bool removed;
  };
  const Case cases[] = {
      {"an empty file, which this run may just have created", "DECK001.dat", "", true},
      {"a file with data, which is still as it was", "DECK001.dat", "old\n", false},
      {"an empty input", "LIST", "", false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    Cleanup cleanup(dir);
    if (c.name != "LIST") WriteFile(dir / c.name, c.content);
    PartialOutput partial(dir / c.name);
    partial.Remove();
    EXPECT_EQ(ReadFile(dir / c.name).has_value(), !c.removed) << c.what;
  }
}

TEST(PartialOutput, OwnedARegularFileIsEmptiedAndRemoved) {
  ScratchDir dir;
  Cleanup cleanup(dir);
  const int fd = OpenForWriting(dir / "DECK001.dat");
  ASSERT_EQ(write(fd, "partial", 7), 7);
  PartialOutput partial(dir / "DECK001.dat");
  partial.Own(fd, "");
  partial.Remove();
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"), std::nullopt);
  close(fd);
}

TEST(PartialOutput, OwnedThroughALinkTheFileItLeadsToIsRemovedAndTheLinkStays) {
  ScratchDir dir;
  Cleanup cleanup(dir);
  WriteFile(dir / "target.dat", "");
  ASSERT_EQ(symlink("target.dat", (dir / "DECK001.dat").c_str()), 0);
  const int fd = OpenForWriting(dir / "DECK001.dat");
  ASSERT_EQ(write(fd, "partial", 7), 7);
  PartialOutput partial(dir / "DECK001.dat");
  partial.Own(fd, dir / "target.dat");
  partial.Remove();
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"DECK.dat", "DECK001.dat", "LIST"}));
  struct stat st;
  EXPECT_EQ(lstat((dir / "DECK001.dat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  close(fd);
}

TEST(PartialOutput, OwnedAFifoStays) {
  ScratchDir dir;
  Cleanup cleanup(dir);
  ASSERT_EQ(mkfifo((dir / "DECK001.dat").c_str(), 0644), 0);
  const int fd = OpenForWriting(dir / "DECK001.dat");
  ASSERT_GE(fd, 0);
  PartialOutput partial(dir / "DECK001.dat");
  partial.Own(fd, "");
  partial.Remove();
  struct stat st;
  EXPECT_EQ(stat((dir / "DECK001.dat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  close(fd);
}

// Another file put under the name while the output was written is not the output: the output
// is emptied through its descriptor, and the other file stays.
TEST(PartialOutput, OwnedAnotherFileNowUnderTheNameStays) {
  ScratchDir dir;
  Cleanup cleanup(dir);
  const int fd = OpenForWriting(dir / "DECK001.dat");
  ASSERT_EQ(write(fd, "partial", 7), 7);
  PartialOutput partial(dir / "DECK001.dat");
  partial.Own(fd, "");
  ASSERT_EQ(rename((dir / "DECK001.dat").c_str(), (dir / "moved").c_str()), 0);
  WriteFile(dir / "DECK001.dat", "somebody else's\n");
  partial.Remove();
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"), "somebody else's\n");
  EXPECT_EQ(ReadFile(dir / "moved"), "");
  close(fd);
}

TEST(PartialOutput, ForgottenItIsLeftAlone) {
  ScratchDir dir;
  Cleanup cleanup(dir);
  const int fd = OpenForWriting(dir / "DECK001.dat");
  ASSERT_EQ(write(fd, "whole\n", 6), 6);
  PartialOutput partial(dir / "DECK001.dat");
  partial.Own(fd, "");
  partial.Forget();
  partial.Remove();
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"), "whole\n");
  close(fd);
}

// A writer thread's row of a tree, interrupted: the cleanup removes what the writer made in it,
// and the directories made for it where left empty, but never a file that it did not make,
// even in a directory that was there before the row (as it is until the main thread finds that
// out and leaves the row to itself).
TEST(ThreadRow, AnInterruptionRemovesOnlyWhatTheWriterMade) {
  struct Case {
    const char* what;
    MadeDirectories made;    // for the row's directory, its own first
    std::vector<char> done;  // by entry: whether the writer made it
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"a directory that was there, A in it",
       0,
       {0, 1, 1, 1, 1},
       {"LIST", "DECK.dat", "runs", "runs/7", "runs/7/A"}},
      {"a directory made for the row", 3, {1, 1, 1, 1, 1}, {"LIST", "DECK.dat"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string row = dir / "runs/7";
    mkdir((dir / "runs").c_str(), 0755);
    mkdir(row.c_str(), 0755);
    mkdir((row + "/sub").c_str(), 0755);
    for (const char* file : {"A", "B", "sub/C"}) WriteFile(row + "/" + file, "x\n");
    symlink("B", (row + "/L").c_str());
    std::vector<TreeEntry> entries(5);
    const std::pair<TreeEntry::Kind, const char*> kinds[] = {
        {TreeEntry::Kind::kFile, "A"},     {TreeEntry::Kind::kFile, "B"},
        {TreeEntry::Kind::kLink, "L"},     {TreeEntry::Kind::kDirectory, "sub"},
        {TreeEntry::Kind::kFile, "sub/C"},
    };
    for (size_t i = 0; i < entries.size(); ++i) {
      entries[i].kind = kinds[i].first;
      entries[i].path = kinds[i].second;
    }
    std::vector<char> done = c.done;
    EXPECT_EXIT(
        {
          const Cleanup cleanup(dir);
          RegisterThreadRow(0, row.c_str(), 7, entries, done.data());
          ThreadOutputMade(0, c.made);
          raise(SIGINT);
        },
        ::testing::KilledBySignal(SIGINT), "")
        << c.what;
    std::vector<std::string> left;
    for (const auto& [path, content] : TreeOf(dir.path())) left.push_back(path);
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = c.left;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected) << c.what;
  }
}

}  // namespace
}  // namespace seriesgen::testing
