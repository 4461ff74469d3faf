// The streaming copy, scanned and planned, against the plain rule, through buffers and mapped
// windows small enough that their boundaries fall somewhere in every placeholder, line feed and
// CRLF.
#include "copy.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform.h"
#include "stream_check.h"

namespace seriesgen::testing {
namespace {

using namespace std::string_literals;

struct CopyCase {
  std::string input, placeholder, value, expected;
};

TEST(CopyReplacing, MatchesThePlainRuleAtEveryBufferSize) {
  const CopyCase cases[] = {
      {"size XX of XX\nend\n", "XX", "10", "size 10 of XX\nend\n"},
      {"XX\nXX", "XX", "", "\n"},
      {"aaa\naXaa\n", "aa", "b", "ba\naXb\n"},
      {"a\r\nXX\r\n", "XX", "1", "a\r\n1\r\n"},
      {"X\nX\n", "X\n", "v", "vv"},                  // a placeholder that ends its line
      {"A\nB\n", "A\nB", "v", "A\nB\n"},             // one that would span two lines
      {"XXXX\nXX\x1A", "XX", "1", "1XX\n1"},         // a final 0x1A is an end mark
      {"X\x1A\x1A", "Q", "1", "X\x1A"},              // only the last one is
      {"p\0XX\0q\n"s, "\0XX"s, "\0"s, "p\0\0q\n"s},  // zero bytes are data
      {std::string(300, 'a') + "PARAM" + std::string(300, 'b') + "PARAM\n", "PARAM", "7",
       std::string(300, 'a') + "7" + std::string(300, 'b') + "PARAM\n"},
      {"", "XX", "1", ""},
  };
  for (const CopyCase& c : cases) {
    ASSERT_EQ(PlainReplace(c.input, c.placeholder, c.value), c.expected) << c.input;
    for (bool mapped : {false, true}) {
      for (size_t size = c.placeholder.size() + 1; size < 40; ++size) {
        const auto reader = MemoryReader(c.input, size, mapped);
        // Twice through one reader: the second pass reads the input again from its start.
        EXPECT_EQ(StreamReplace(*reader, c.placeholder, c.value), c.expected)
            << c.input << (mapped ? " window " : " capacity ") << size;
        EXPECT_EQ(StreamReplace(*reader, c.placeholder, c.value), c.expected)
            << c.input << (mapped ? " window " : " capacity ") << size << ", second pass";
        EXPECT_EQ(StreamReplacePlanned(*reader, c.placeholder, c.value), c.expected)
            << c.input << (mapped ? " window " : " capacity ") << size << ", planned";
      }
    }
  }
}

// Several placeholders on a line: at each position the longest not yet replaced wins, each is
// replaced once a line, and the bytes of values are never searched.
TEST(CopyReplacing, SeveralPlaceholdersFollowTheScanOfEachLineAtEveryBufferSize) {
  struct SeveralCase {
    std::string input;
    std::vector<std::string> placeholders;
    std::vector<std::string_view> values;
    std::string expected;
  };
  const SeveralCase cases[] = {
      {"TEMP TEMP\n", {"T", "TEMP"}, {"t", "300"}, "300 tEMP\n"},
      {"P=PRES T=TEMP\nTEMP\n", {"TEMP", "PRES"}, {"1", "2"}, "P=2 T=1\n1\n"},
      {"AB AB\n", {"A", "B"}, {"B", "A"}, "BA AB\n"},  // values are not searched
      {"xA\nA\n", {"A\n", "x"}, {"1", "2"}, "211"},    // one ends its line
      {"A\nB", {"A\nB", "B"}, {"1", "2"}, "A\n2"},     // one spans two lines: never
      {"no placeholder\r\n", {"XX", "YY"}, {"1", "2"}, "no placeholder\r\n"},
      {std::string(70, 'a') + "LONGER" + std::string(70, 'b') + "LONG\n",
       {"LONG", "LONGER"},
       {"4", "6"},
       std::string(70, 'a') + "6" + std::string(70, 'b') + "4\n"},
  };
  for (const SeveralCase& c : cases) {
    ASSERT_EQ(PlainReplaceSeveral(c.input, c.placeholders, c.values), c.expected) << c.input;
    size_t longest = 0;
    for (const std::string& placeholder : c.placeholders) {
      longest = std::max(longest, placeholder.size());
    }
    for (bool mapped : {false, true}) {
      for (size_t size = longest + 1; size < 40; ++size) {
        const auto reader = MemoryReader(c.input, size, mapped);
        EXPECT_EQ(StreamReplace(*reader, c.placeholders, c.values), c.expected)
            << c.input << (mapped ? " window " : " capacity ") << size;
        EXPECT_EQ(StreamReplacePlanned(*reader, c.placeholders, c.values), c.expected)
            << c.input << (mapped ? " window " : " capacity ") << size << ", planned";
      }
    }
  }
}

TEST(CopyReplacing, FailsWhenTheReaderCannotHoldMoreThanThePlaceholder) {
  for (bool mapped : {false, true}) {
    const auto reader = MemoryReader("aaaaaaaaaaaaaaaaXXX\n", 2, mapped);
    EXPECT_THROW(StreamReplace(*reader, "XXX", "v"), std::runtime_error) << mapped;
    SpanWriter out;
    out.Start(-1);
    const std::vector<std::string> placeholders = {"XXX"};
    const std::vector<std::string_view> values = {"v"};
    const Result<void> copied = CopyReplacing(*reader, {placeholders, values}, out);
    ASSERT_FALSE(copied.ok()) << mapped;
    EXPECT_EQ(copied.error().code, EINVAL);
    EXPECT_EQ(copied.error().what, Error::What::kReadingInput);
  }
}

// A mapped template cut short while it is copied faults where the copy reads the lost pages, and
// a write of spans mapped from them fails with EFAULT. Either way the template changed under the
// copy: the output is not to blame, and what was written is no copy of it.
TEST(CopyWholeTemplate, AMappedTemplateCutShortWhileItIsCopiedHasChanged) {
  InstallInterruptHandlers([] {});
  struct Case {
    const char* what;
    std::string placeholder;
  };
  const Case cases[] = {
      {"searched for the placeholder", "XX"},
      // One that spans two lines never occurs, so the input is written as it is, unread.
      {"written unread", "A\nB"},
  };
  for (const Case& c : cases) {
    // Far more than the pipe holds, so that the copy waits for the reader of its output, who
    // cuts the template once the first bytes have come.
    const std::string base(1 << 20, 'a');
    const int fd = MemoryFile(base);
    LineReader reader(dup(fd), FileId{}, static_cast<int64_t>(base.size()), 16 * 1024);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    bool cut = false;
    std::thread cutter([&] {
      char chunk[4096];
      cut = read(ends[0], chunk, sizeof chunk) > 0 && ftruncate(fd, 0) == 0;
      while (read(ends[0], chunk, sizeof chunk) > 0) {
      }
    });
    SpanWriter out;
    out.Start(ends[1]);
    Occurrences plan;
    const std::vector<std::string> placeholders = {c.placeholder};
    const std::vector<std::string_view> values = {"v"};
    const Result<void> copied = CopyWholeTemplate(reader, {placeholders, values}, out, plan);
    close(ends[1]);
    cutter.join();
    close(ends[0]);
    close(fd);
    ASSERT_TRUE(cut) << c.what;
    ASSERT_FALSE(copied.ok()) << c.what;
    EXPECT_EQ(copied.error().what, Error::What::kInputChanged) << c.what;
    EXPECT_FALSE(plan.recorded()) << c.what;
  }
}

}  // namespace
}  // namespace seriesgen::testing
