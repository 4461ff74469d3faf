// The writer of an output's spans: a short write resumes where it stopped, a failed one is kept
// and told by every later flush, and a comparison finds the first byte that differs.
#include "copy/span_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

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

// A rewrite keeps the bytes before the first difference, so the count of them must be exact
// whether the difference lies in a short span, a long one, a later window of the file, or at
// either file's end; writing on after them then gives the whole new content.
TEST(SpanWriter, ComparingCountsTheSameBytesAndWritingGoesOnAfterThem) {
  const std::string many(100000, 'a');  // more than one window of the file
  struct Case {
    std::string file;
    std::vector<std::string> spans;
    bool whole;
    int64_t same;
  };
  const Case cases[] = {
      {"abcdef", {"abc", "def"}, true, 6},
      {"abcdef", {"abc", "dXf"}, false, 4},
      {"abcdef", {"Xbc", "def"}, false, 0},
      {"abcdefgh", {"abc", "def"}, false, 6},  // the file goes on past the copy
      {"abc", {"abc", "def"}, false, 3},       // the copy goes on past the file
      {many + "b", {many.substr(0, 70000), many.substr(70000) + "c"}, false, 100000},
      {many, {std::string(2000, 'a'), many.substr(2000)}, true, 100000},
  };
  SpanWriter out;
  for (const Case& c : cases) {
    const int file = MemoryFile(c.file);
    out.StartComparing(file, static_cast<int64_t>(c.file.size()));
    for (const std::string& span : c.spans) out.Add(span);
    // A difference is what the comparison finds, not a failure.
    ASSERT_TRUE(out.Flush().ok());
    EXPECT_EQ(out.comparison().whole(), c.whole) << c.file.substr(0, 10);
    EXPECT_EQ(out.comparison().same(), c.same) << c.file.substr(0, 10);
    ASSERT_EQ(ftruncate(file, c.same), 0);
    ASSERT_EQ(lseek(file, c.same, SEEK_SET), c.same);
    out.StartAt(file, c.same);
    std::string copy;
    for (const std::string& span : c.spans) {
      out.Add(span);
      copy += span;
    }
    EXPECT_TRUE(out.Flush().ok());
    EXPECT_EQ(Contents(file), copy) << c.file.substr(0, 10);
    close(file);
  }
}

}  // namespace
}  // namespace seriesgen::testing
