// The table read line by line and row by row: returns, the line feed that ends a line and a
// final 0x1A dropped at every buffer size; and what a line is in each mode (a comment, an empty
// line, the header or a row), the numbers of rows and lines, and the rows that do not fit.
#include "rows/table_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/line_reader.h"
#include "gtest/gtest.h"
#include "records/standard_output.h"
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
  LineReader reader(Descriptor{table[0]}, FileId{}, 16);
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

// What is wrong with a row by its code and fields: "fields 3 for 2", "repeated A".
std::string FaultOf(const RowFault& fault) {
  switch (fault.kind) {
    case RowFault::Kind::kUnclosedQuote:
      return "unclosed quote";
    case RowFault::Kind::kTextAfterQuote:
      return "text after quote";
    case RowFault::Kind::kFieldCount:
      return "fields " + std::to_string(fault.fields) + " for " + std::to_string(fault.columns);
    case RowFault::Kind::kRepeatedColumn:
      return "repeated " + fault.column;
    case RowFault::Kind::kNoColumnName:
      return "no name";
    case RowFault::Kind::kComputation:
    case RowFault::Kind::kUnknownName:
    case RowFault::Kind::kComputedColumn:
      break;  // the faults of computed values, which a table's reader never gives
  }
  return "?";
}

// Every event of a table, one a string: "layout A,B", "row 1 line 2: 1|2", "bad row 2 line 3:
// fields 1 for 2", "bad header line 1: no name", "end".
std::vector<std::string> Events(const TableOptions& settings, const std::string& table) {
  const auto reader = MemoryReader(table, 64, false);
  TableRows rows(settings, *reader, {});
  Row row;
  std::vector<std::string> events;
  for (;;) {
    const Result<TableEvent> event = rows.Next(row);
    if (!event.ok()) return {"read error"};
    std::string text;
    switch (*event) {
      case TableEvent::kLayout:
        text = "layout ";
        for (const std::string& name : rows.layout().placeholders) text += name + ",";
        text.pop_back();
        break;
      case TableEvent::kRow:
        text = "row " + std::to_string(row.number) + " line " + std::to_string(row.line) + ": ";
        for (const std::string_view value : row.values) text += std::string(value) + "|";
        text.pop_back();
        break;
      case TableEvent::kBadRow:
        text = "bad row " + std::to_string(row.number) + " line " + std::to_string(row.line) +
               ": " + FaultOf(row.wrong);
        break;
      case TableEvent::kBadHeader:
        events.push_back("bad header line " + std::to_string(row.line) + ": " + FaultOf(row.wrong));
        return events;
      case TableEvent::kEnd:
        events.push_back("end");
        return events;
    }
    events.push_back(text);
  }
}

TEST(TableRows, TellsCommentsEmptyLinesHeadersAndRowsApartInEachMode) {
  TableOptions one;
  one.placeholders = {"XX"};
  TableOptions comma = one;
  comma.placeholders = {"A", "B"};
  comma.delimiter = Separator{',', false};
  TableOptions semicolon = comma;
  semicolon.delimiter = Separator{';', false};
  TableOptions header;
  header.header = true;
  TableOptions blanks_header = header;
  blanks_header.delimiter = Separator{' ', true};
  struct Case {
    const char* what;
    const TableOptions& settings;
    std::string table;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"one value a line: ';' starts a comment, every other line is a value",
       one,
       ";c\n\n#x\n 1\n",
       {"layout XX", "row 1 line 2: ", "row 2 line 3: #x", "row 3 line 4:  1", "end"}},
      {"columns: empty lines and '#' or ';' comments are no rows",
       comma,
       "1,2\n\n#c\n;c\n \n3,4\n",
       {"layout A,B", "row 1 line 1: 1|2", "bad row 2 line 5: fields 1 for 2", "row 3 line 6: 3|4",
        "end"}},
      {"with ';' separating, only '#' starts a comment",
       semicolon,
       ";2\n#c\n",
       {"layout A,B", "row 1 line 1: |2", "end"}},
      {"a row that does not fit uses up its number",
       comma,
       "1,2,3\n\"4,5\n6,7\n",
       {"layout A,B", "bad row 1 line 1: fields 3 for 2", "bad row 2 line 2: unclosed quote",
        "row 3 line 3: 6|7", "end"}},
      {"the header comes after blank lines and ';' comments, and may start with '#'",
       header,
       "\n;c\n# A,,B\n1,x,2\n",
       {"layout A,B", "row 1 line 4: 1|2", "end"}},
      {"the header decides the separator",
       header,
       "A B\n1 2\n",
       {"layout A,B", "row 1 line 2: 1|2", "end"}},
      {"blanks: a line of blanks is no row",
       blanks_header,
       "A  B\n \t\n 1\t2 \n",
       {"layout A,B", "row 1 line 3: 1|2", "end"}},
      {"a repeated name stops the table",
       header,
       "A,B,A\n1,2,3\n",
       {"bad header line 1: repeated A"}},
      {"a header whose columns are all unnamed stops it",
       header,
       ",\n1,2\n",
       {"bad header line 1: no name"}},
      {"a table without a header line ends without a layout", header, ";c\n\n", {"end"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Events(c.settings, c.table), c.events) << c.what;
}

}  // namespace
}  // namespace seriesgen::testing
