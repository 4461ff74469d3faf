// The writer of an output's spans: a short write resumes where it stopped, and a failed one is
// kept and told by every later flush.
#include "span_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "gtest/gtest.h"
#include "stream_check.h"

namespace seriesgen::testing {
namespace {

TEST(SpanWriter, ShortWritesResumeWhereTheyStopped) {
  struct Case {
    size_t written;
    int left;           // spans still to write
    size_t first_left;  // bytes still to write of the first of them
  };
  // Spans of 3, 1 and 4 bytes.
  const Case cases[] = {{0, 3, 3}, {2, 3, 1}, {3, 2, 1}, {4, 1, 4}, {5, 1, 3}, {8, 0, 0}};
  for (const Case& c : cases) {
    char bytes[] = "abcdefgh";
    Span spans[] = {{bytes, 3}, {bytes + 3, 1}, {bytes + 4, 4}};
    Span* next = spans;
    int left = 3;
    SpanWriter::SkipWritten(next, left, c.written);
    EXPECT_EQ(left, c.left) << c.written;
    if (left == 0) continue;
    EXPECT_EQ(next->size, c.first_left) << c.written;
    EXPECT_EQ(next->data, bytes + c.written) << c.written;
  }
}

// A failed write must not be forgotten by the next flush, nor the spans after it written where
// the failed ones are missing.
TEST(SpanWriter, AFailedWriteIsToldByEveryFlushUntilTheNextStart) {
  const int read_only = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  const std::string long_span(2000, 'l');
  SpanWriter out;
  out.Start(read_only);
  out.Add("short");
  out.Add(long_span);
  const Result<void> first = out.Flush();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().code, EBADF);
  out.Add("more");
  const Result<void> second = out.Flush();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().code, EBADF);
  close(read_only);
  const int file = MemoryFile("");
  out.Start(file);
  out.Add("after");
  EXPECT_TRUE(out.Flush().ok());
  EXPECT_EQ(Contents(file), "after");
  close(file);
}

}  // namespace
}  // namespace seriesgen::testing
