// Standard output keeps its first error for the end of the run, drops what follows it, and tells
// which file it is.
#include "records/standard_output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/platform.h"
#include "gtest/gtest.h"
#include "scratch_dir.h"

namespace seriesgen::testing {
namespace {

// Everything written to the reading end of a pipe whose writing end is closed.
std::string Drain(int fd) {
  std::string all;
  char chunk[256];
  // On a pipe, read returns 0 only once no writing end is open, so a test must close its
  // StandardOutput before it drains, or this loop would wait for ever.
  for (ssize_t count; (count = read(fd, chunk, sizeof chunk)) > 0;) all.append(chunk, count);
  close(fd);
  return all;
}

TEST(StandardOutput, WritesEveryLineByTheTimeItIsClosed) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  StandardOutput out(ends[1]);
  out.Line("credit");
  out.Line("DECK001.dat");
  EXPECT_TRUE(out.Close().ok());
  EXPECT_EQ(Drain(ends[0]), "credit\nDECK001.dat\n");
}

TEST(StandardOutput, AFailedWriteIsToldWhenItIsClosed) {
  // Writing to a pipe without a reader raises SIGPIPE, which by default would end the test process
  // before write could return EPIPE. The setting holds for the whole process.
  signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  StandardOutput out(ends[1]);
  out.Line("DECK001.dat");
  // Forces the failing write now, so that the second line comes after the error and Close has to
  // tell of a failure that happened earlier.
  out.Flush();
  out.Line("DECK002.dat");
  const Result<void> closed = out.Close();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().code, EPIPE);
}

TEST(StandardOutput, OneMarkedBrokenWritesNothingAndTellsWhy) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  StandardOutput out(ends[1]);
  // Both ends of the pipe are open, so EBADF can only come from this call and not from a write.
  out.MarkBroken(Error{EBADF});
  out.Line("DECK001.dat");
  const Result<void> closed = out.Close();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().code, EBADF);
  EXPECT_EQ(Drain(ends[0]), "");
}

TEST(StandardOutput, DiscardDropsWhatIsBufferedAndWhatFollowsWithoutAnError) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  StandardOutput out(ends[1]);
  out.Line("credit");
  out.Discard();
  out.Line("DECK001.dat");
  EXPECT_TRUE(out.Close().ok());
  EXPECT_EQ(Drain(ends[0]), "");
}

TEST(StandardOutput, GoesToTheFileItWritesAndNoOther) {
  ScratchDir dir;
  // Both files are empty, so only their identity can tell them apart, not their content.
  WriteFile(dir / "out", "");
  WriteFile(dir / "other", "");
  const int fd = open((dir / "out").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  StandardOutput out(fd);
  const Result<FileInfo> file = DescribePath((dir / "out").c_str());
  const Result<FileInfo> other = DescribePath((dir / "other").c_str());
  ASSERT_TRUE(file.ok() && other.ok());
  EXPECT_TRUE(out.GoesTo(file->id));
  EXPECT_FALSE(out.GoesTo(other->id));
  EXPECT_TRUE(out.Close().ok());
}

}  // namespace
}  // namespace seriesgen::testing
