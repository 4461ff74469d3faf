// The streaming copy, scanned and planned, against the plain rule, through buffers and mapped
// windows small enough that their boundaries fall somewhere in every placeholder, line feed and
// CRLF.
#include <cerrno>
#include <stdexcept>
#include <string>

#include "gtest/gtest.h"
#include "output_writer.h"
#include "settings.h"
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

TEST(CopyReplacing, FailsWhenTheReaderCannotHoldMoreThanThePlaceholder) {
  for (bool mapped : {false, true}) {
    const auto reader = MemoryReader("aaaaaaaaaaaaaaaaXXX\n", 2, mapped);
    EXPECT_THROW(StreamReplace(*reader, "XXX", "v"), std::runtime_error) << mapped;
    SpanWriter out;
    out.Start(-1);
    const Result<void> copied = CopyReplacing(*reader, "XXX", "v", out);
    ASSERT_FALSE(copied.ok()) << mapped;
    EXPECT_EQ(copied.error().code, EINVAL);
    EXPECT_EQ(copied.error().what, Error::What::kReadingInput);
  }
}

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

TEST(ReadValueLine, DropsReturnsAndTheEndMarkAtEveryBufferSize) {
  struct Case {
    std::string table;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"10\r\n;c\n\n  x \r\r\n" + std::string(100, 'v') + "\nlast\x1A",
       {"10", ";c", "", "  x ", std::string(100, 'v'), "last"}},
      // Returns are dropped before lines are told apart: a last line of returns is none.
      {"10\n\r", {"10"}},
      {"10\n\r\r\r\x1A", {"10"}},
      {"\r", {}},
      {"\r\n\r\n", {"", ""}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(PlainValueLines(c.table), c.values) << c.table;
    for (size_t capacity = 2; capacity < 20; ++capacity) {
      EXPECT_EQ(StreamValueLines(c.table, capacity), c.values) << "capacity " << capacity;
    }
  }
}

TEST(OutputName, PadsTheNumberAndPlacesTheExtensionAndTheDirectory) {
  struct Case {
    const char* base;
    long long number;
    const char* extension;
    int width;
    const char* dir;
    const char* expected;
  };
  const Case cases[] = {
      {"RUN", 1, "dat", 3, "", "RUN001.dat"},
      {"RUN", 1000, "dat", 3, "", "RUN1000.dat"},
      {"a.b/RUN", 32768, "dat", 3, "", "a.b/RUN32768.dat"},
      {"RUN", 7, "gjf", 5, "", "RUN00007.gjf"},
      {"RUN", 12, "", 1, "", "RUN12"},
      {"RUN", 1, "dat", 18, "", "RUN000000000000000001.dat"},
      {"decks/RUN", 2, "inp", 4, "runs", "runs/RUN0002.inp"},
      {"RUN", 2, "inp", 3, "/tmp/runs/", "/tmp/runs/RUN002.inp"},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.BaseName = c.base;
    settings.Extension = c.extension;
    settings.Width = c.width;
    settings.OutputDir = c.dir;
    EXPECT_EQ(OutputName(settings, c.number), c.expected);
  }
}

}  // namespace
}  // namespace seriesgen::testing
