// The streaming copy, scanned and planned, against the plain rule, through buffers and mapped
// windows small enough that their boundaries fall somewhere in every placeholder, line feed and
// CRLF.
#include "copy/copy.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "base/platform.h"
#include "gtest/gtest.h"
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
// replaced once a line, and the bytes of values are never searched. One scan serves every copy of
// a case, as one serves a run.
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
      // Placeholders that are prefixes of others, replaced where the longer is not.
      {"ABC AB A ABC\n", {"A", "AB", "ABC"}, {"1", "2", "3"}, "3 2 1 ABC\n"},
      {"LONGER LONGER\n", {"LONG", "LONGER"}, {"4", "6"}, "6 4ER\n"},
      // Longer ones that part from the line after their shared bytes leave the shorter.
      {"ABXZ ABCD ABXY\n", {"ABCD", "ABXY", "AB"}, {"4", "5", "2"}, "2XZ 4 5\n"},
      {"Z\xff Z\x80 ZA Z\x01\n",
       {"Z\x01", "ZA", "Z\x80", "Z\xff"},
       {"1", "2", "3", "4"},
       "4 3 2 1\n"},
      {"A\nA\nAB\n", {"A\n", "A", "AB"}, {"1", "2", "3"}, "113\n"},
      // The copy ends on a line with every placeholder replaced; the next starts afresh.
      {"X Y\nY X", {"X", "Y"}, {"1", "2"}, "1 2\n2 1"},
      {"abceabcdxbabcab\n",
       {"a", "ab", "abc", "abcd", "abce", "b", "ba", "bab", "c"},
       {"1", "2", "3", "4", "5", "6", "7", "8", "9"},
       "54x892\n"},
  };
  for (const SeveralCase& c : cases) {
    ASSERT_EQ(PlainReplaceSeveral(c.input, c.placeholders, c.values), c.expected) << c.input;
    PlaceholderScan scan(c.placeholders);
    const Replacement replacement{c.placeholders, c.values, scan};
    for (bool mapped : {false, true}) {
      for (size_t size = scan.longest() + 1; size < 40; ++size) {
        const auto reader = MemoryReader(c.input, size, mapped);
        EXPECT_EQ(StreamReplace(*reader, replacement), c.expected)
            << c.input << (mapped ? " window " : " capacity ") << size;
        EXPECT_EQ(StreamReplacePlanned(*reader, replacement), c.expected)
            << c.input << (mapped ? " window " : " capacity ") << size << ", planned";
      }
    }
  }
}

// With whole words a placeholder is replaced only where no word byte (a letter, a digit or an
// underscore) stands next to it on its line; without, the first copy notes where one occurs again
// on a line after the occurrence replaced, and where the one replaced lies inside a longer word.
// The scanned copy, the planned one and the lines recorded hold to the plain rule at every size.
TEST(CopyReplacing, WholeWordsAndTheLinesOfDoubtsFollowThePlainRuleAtEveryBufferSize) {
  struct WordCase {
    std::string input;
    std::vector<std::string> placeholders;
    bool whole_words;
    std::string expected;
    std::vector<uint64_t> again, inside;  // by placeholder
  };
  const std::string pad(45, 'a');
  const WordCase cases[] = {
      {"TEMP TEMPERATURE\n", {"TEMP"}, false, "<0> TEMPERATURE\n", {1}, {0}},
      {"TEMPERATURE TEMP\n", {"TEMP"}, false, "<0>ERATURE TEMP\n", {1}, {1}},
      {"TEMPERATURE TEMP\n", {"TEMP"}, true, "TEMPERATURE <0>\n", {0}, {0}},
      {"ENCUT = ENCUT\n", {"ENCUT"}, false, "<0> = ENCUT\n", {1}, {0}},
      {"ENCUT = ENCUT\n", {"ENCUT"}, true, "<0> = ENCUT\n", {1}, {0}},
      {"a_X X\nX1 X\n", {"X"}, true, "a_X <0>\nX1 <0>\n", {0}, {0}},
      {"a_X X\nX1 X\n", {"X"}, false, "a_<0> X\n<0>1 X\n", {1}, {1}},
      {"A\nA A\n", {"A"}, false, "<0>\n<0> A\n", {2}, {0}},
      {pad + " X\n" + pad + "X X\n", {"X"}, true, pad + " <0>\n" + pad + "X <0>\n", {0}, {0}},
      {pad + "X X\n", {"X"}, false, pad + "<0> X\n", {1}, {1}},
      // Bytes that are no word bytes at a placeholder's own edges join no word.
      {"x@T@y\n", {"@T@"}, false, "x<0>y\n", {0}, {0}},
      {"x@T@y @T@\n", {"@T@"}, true, "x@T@y <0>\n", {0}, {0}},
      // A placeholder that ends its line ends a word there.
      {"aX\nX\n", {"X\n"}, true, "aX\n<0>", {0}, {0}},
      {"X\nX\n", {"X\n"}, true, "<0><0>", {0}, {0}},
      {"T=TEMP TEMP\nTEMPERATURE\n",
       {"TEMP", "T"},
       false,
       "<1>=<0> TEMP\n<0>ERA<1>URE\n",
       {1, 1},
       {2, 2}},
      {"T=TEMP TEMP\nTEMPERATURE\n",
       {"TEMP", "T"},
       true,
       "<1>=<0> TEMP\nTEMPERATURE\n",
       {1, 0},
       {0, 0}},
      // Of the whole-word matches at a position the longest is replaced.
      {"AB A_B A\n", {"A", "AB", "A_B"}, true, "<1> <2> <0>\n", {0, 0, 0}, {0, 0, 0}},
      {"AB AB\n", {"A", "AB"}, false, "<1> <0>B\n", {0, 1}, {1, 0}},
      {pad + " LONG LONGER LONG\n",
       {"LONG", "LONGER"},
       true,
       pad + " <0> <1> LONG\n",
       {1, 0},
       {0, 0}},
  };
  for (const WordCase& c : cases) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < c.placeholders.size(); ++i) {
      std::string text(1, '<');
      text.append(std::to_string(i)).push_back('>');
      texts.push_back(std::move(text));
    }
    const std::vector<std::string_view> values(texts.begin(), texts.end());
    PlainDoubts doubts;
    ASSERT_EQ(PlainReplaceSeveral(c.input, c.placeholders, values, c.whole_words, &doubts),
              c.expected)
        << c.input;
    ASSERT_EQ(doubts.again, c.again) << c.input;
    ASSERT_EQ(doubts.inside, c.inside) << c.input;
    PlaceholderScan scan(c.placeholders, c.whole_words);
    const Replacement replacement{c.placeholders, values, scan};
    for (bool mapped : {false, true}) {
      for (size_t size = scan.longest() + 1; size < 40; ++size) {
        const auto reader = MemoryReader(c.input, size, mapped);
        const std::string where = c.input + (mapped ? " window " : " capacity ") +
                                  std::to_string(size) + (c.whole_words ? " -W" : "");
        EXPECT_EQ(StreamReplace(*reader, replacement), c.expected) << where;
        EXPECT_TRUE(SameDoubts(StreamRecord(*reader, replacement), doubts)) << where;
        EXPECT_EQ(StreamReplacePlanned(*reader, replacement), c.expected) << where << ", planned";
      }
    }
  }
}

// However many placeholders share a line, the scan finds each where it stands. Searching the line
// for each placeholder after each replacement took minutes for this one.
TEST(CopyReplacing, ReplacesEachOfThousandsOfPlaceholdersOnOneLine) {
  constexpr int kCount = 8000;
  std::vector<std::string> placeholders;
  std::vector<std::string> texts;
  for (int i = 0; i < kCount; ++i) {
    const std::string number = std::to_string(i);
    placeholders.push_back(std::string("V").append(number));  // V1 starts V10, V100 and V1000
    texts.push_back(std::string("<").append(number).append(">"));
  }
  const std::vector<std::string_view> values(texts.begin(), texts.end());
  std::string input, expected;
  for (int i = kCount - 1; i >= 0; --i) {
    input += placeholders[i] + " ";
    expected += texts[i] + " ";
  }
  input += "V0\nV7 V7\n";
  expected += "V0\n<7> V7\n";
  PlaceholderScan scan(placeholders);
  const Replacement replacement{placeholders, values, scan};
  for (bool mapped : {false, true}) {
    for (size_t size : {16, 4096}) {
      const auto reader = MemoryReader(input, size, mapped);
      EXPECT_EQ(StreamReplace(*reader, replacement), expected)
          << (mapped ? "window " : "capacity ") << size;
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
    PlaceholderScan scan(placeholders);
    const Result<void> copied = CopyReplacing(*reader, {placeholders, values, scan}, out);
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
    LineReader reader(Descriptor(dup(fd)), FileId{}, static_cast<int64_t>(base.size()), 16 * 1024);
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
    PlaceholderScan scan(placeholders);
    const Result<void> copied = CopyWholeTemplate(reader, {placeholders, values, scan}, out, plan);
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
