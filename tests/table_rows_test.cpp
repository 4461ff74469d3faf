// The table read value by value: returns dropped, the line feed that ends a line dropped, and a
// final 0x1A dropped, at every buffer size.
#include "table_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "line_reader.h"
#include "standard_output.h"
#include "stream_check.h"

namespace seriesgen::testing {
namespace {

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

// A table that is a pipe may keep the run waiting for its writer, who may be waiting for the
// names announced so far; they go out before each read of the table.
TEST(ReadValueLine, WritesWhatStandardOutputHoldsBeforeEachRead) {
  int table[2];
  int names[2];
  ASSERT_EQ(pipe(table), 0);
  ASSERT_EQ(pipe(names), 0);
  ASSERT_EQ(write(table[1], "1\n", 2), 2);
  close(table[1]);
  LineReader reader(table[0], FileId{}, 16);
  StandardOutput out(names[1]);
  out.Line("DECK001.dat");
  std::string value;
  const Result<bool> got_line = ReadValueLine(reader, value, [&] { out.Flush(); });
  ASSERT_TRUE(got_line.ok());
  EXPECT_TRUE(*got_line);
  EXPECT_EQ(value, "1");
  fcntl(names[0], F_SETFL, O_NONBLOCK);
  char seen[64];
  const ssize_t count = read(names[0], seen, sizeof seen);
  EXPECT_EQ(std::string(seen, count > 0 ? count : 0), "DECK001.dat\n");
  EXPECT_TRUE(out.Close().ok());
  close(names[0]);
}

}  // namespace
}  // namespace seriesgen::testing
