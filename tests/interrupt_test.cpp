// What the cleanup after an interruption removes of the output being written, and what it must
// leave: a file that may be somebody else's, an input, a FIFO, a link, or a file now under the
// name that is not the one written.
#include "records/interrupt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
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

}  // namespace
}  // namespace seriesgen::testing
