#include "rows/grid.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "reason.h"
#include "rows/grid_rows.h"

namespace seriesgen {
namespace {

using testing::ReasonOf;

// Reads text into values, as the cases compare them: the reason, or empty.
std::string ReadInto(std::string_view text, GridValues& values) {
  Parsed<GridValues> read = ReadGridValues(text);
  if (read.ok()) values = std::move(*read);
  return ReasonOf(read);
}

// Asks for each value by its index, from 0 to count - 1, and copies it out of the one string that
// ValueAt fills anew each time.
std::vector<std::string> ValuesOf(const GridValues& values) {
  std::vector<std::string> all;
  std::string value;
  for (long long i = 0; i < values.count; ++i) {
    values.ValueAt(i, value);
    all.push_back(value);
  }
  return all;
}

TEST(Grid, ReadsEachFormOfValues) {
  struct Case {
    const char* text;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      // Ranges: exact, STOP included when reached, as many decimals as START and STEP have.
      {"0.1:0.5:0.1", {"0.1", "0.2", "0.3", "0.4", "0.5"}},
      {"1:2:0.25", {"1.00", "1.25", "1.50", "1.75", "2.00"}},
      {"300:400:50", {"300", "350", "400"}},
      {"1:10:4", {"1", "5", "9"}},
      {"0:1:0.3", {"0.0", "0.3", "0.6", "0.9"}},
      {"1:1.95:0.5", {"1.0", "1.5"}},
      {"10:0:-2.5", {"10.0", "7.5", "5.0", "2.5", "0.0"}},
      {"-0.5:0.5:0.5", {"-0.5", "0.0", "0.5"}},
      {"-3:-1:1", {"-3", "-2", "-1"}},
      {"+2:4:+1", {"2", "3", "4"}},
      {"-0.00:0.02:0.01", {"0.00", "0.01", "0.02"}},
      {"5:5:1", {"5"}},
      {"5:5:-1", {"5"}},
      {"0.000001:0.000003:0.000001", {"0.000001", "0.000002", "0.000003"}},
      {"999999999999999998:999999999999999999:1", {"999999999999999998", "999999999999999999"}},
      // Spacings, every value as %.6g writes it and the ends exactly A and B.
      {"lin(1.0,2.50,4)", {"1", "1.5", "2", "2.5"}},
      {"lin(1,-1,3)", {"1", "0", "-1"}},
      {"lin(-0.3,0.3,3)", {"-0.3", "0", "0.3"}},
      {"lin(0.1,0.7,4)", {"0.1", "0.3", "0.5", "0.7"}},
      // A mean that cancels is the zero it stands for; one of huge ends stays finite.
      {"lin(-0.7,0.3,11)",
       {"-0.7", "-0.6", "-0.5", "-0.4", "-0.3", "-0.2", "-0.1", "0", "0.1", "0.2", "0.3"}},
      {"lin(-0.3,0.7,11)",
       {"-0.3", "-0.2", "-0.1", "0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7"}},
      {"lin(1e308,1.5e308,3)", {"1e+308", "1.25e+308", "1.5e+308"}},
      {"lin(-1e308,1.5e308,3)", {"-1e+308", "2.5e+307", "1.5e+308"}},
      {"log(1,100,5)", {"1", "3.16228", "10", "31.6228", "100"}},
      {"log(1000,1,4)", {"1000", "100", "10", "1"}},
      {"log(0.001,0.1,3)", {"0.001", "0.01", "0.1"}},
      {"log(1e-3,1e3,3)", {"0.001", "1", "1000"}},
      // Small values are values, however far the ends lie apart; a log spacing holds no 0.
      {"log(1e-8,1e8,5)", {"1e-08", "0.0001", "1", "10000", "1e+08"}},
      {"log(1e-30,1,3)", {"1e-30", "1e-15", "1"}},
      {"lin(1,1e17,5)", {"1", "2.5e+16", "5e+16", "7.5e+16", "1e+17"}},
      {"lin(1e-20,1,3)", {"1e-20", "0.5", "1"}},
      // An inner value is 0 exactly where A*(N-1-i) + B*i is, in decimal, and only there.
      {"lin(-1e-8,2e-8,4)", {"-1e-08", "0", "1e-08", "2e-08"}},
      {"lin(-3E-1,.7e0,6)", {"-0.3", "-0.1", "0.1", "0.3", "0.5", "0.7"}},
      {"lin(-1,1.000000000000001,3)", {"-1", "5.55112e-16", "1"}},
      {"lin(-0,0.0e5,3)", {"0", "0", "0"}},
      // Numbers as the C locale writes them, at the ends of the range of a double.
      {"lin(4e-324,1.7976931348623157e308,2)", {"4.94066e-324", "1.79769e+308"}},
      {"lin(.5,5.,2)", {"0.5", "5"}},
      // Lists, as written; CSV quotes for a comma, a quote or the form of a range.
      {"a,b,c", {"a", "b", "c"}},
      {"1,2.5", {"1", "2.5"}},
      {"x,\"\",y", {"x", "", "y"}},
      {"\"\"", {""}},
      {"a,\"b,c\",d", {"a", "b,c", "d"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"12:00\"", {"12:00"}},
      {"12:00,13:00", {"12:00", "13:00"}},
      {"12:00", {"12:00"}},
      {" a , b", {" a ", " b"}},
      {"\"lin(1\"", {"lin(1"}},
      {"\"lin(1,2,3)\",a\"b,x:y", {"lin(1,2,3)", "a\"b", "x:y"}},
      // Items of every form in one list, each standing for its values in order.
      {"300:400:50,500", {"300", "350", "400", "500"}},
      {"0:1:0.5,lin(2,4,3)", {"0.0", "0.5", "1.0", "2", "3", "4"}},
      {"a,log(1,100,3),\"b,c\",1:2:1,lin(0,1,2)",
       {"a", "1", "10", "100", "b,c", "1", "2", "0", "1"}},
  };
  for (const Case& c : cases) {
    GridValues values;
    EXPECT_EQ(ReadInto(c.text, values), "") << c.text;
    EXPECT_EQ(ValuesOf(values), c.values) << c.text;
  }
}

TEST(Grid, RefusesMalformedValues) {
  const std::string decimals =
      "START, STOP and STEP are decimal numbers, such as -2, 0.25 or 300, "
      "of at most 18 digits";
  const std::pair<const char*, std::string> cases[] = {
      {"1:2:3:4", "a range is START:STOP:STEP"},
      {"5,1:2:3:4", "a range is START:STOP:STEP"},
      {"0:1:1,1:10:0", "its STEP is 0"},
      {"a,x:y:z", decimals},
      {"a:b:c", decimals},
      {"1e3:2000:1", decimals},
      {"1.:2:1", decimals},
      {".5:2:1", decimals},
      {"1:2:", decimals},
      {"0:1:0.0000000000000000001", decimals},
      {"100000000000:1:0.00000001", "its numbers have more than 18 digits together"},
      {"1:10:0", "its STEP is 0"},
      {"1:10:-1", "its STEP moves away from STOP"},
      {"10:1:0.5", "its STEP moves away from STOP"},
      {"lin(1,2)", "lin(A,B,N) takes two numbers A and B and a count N"},
      {"lin(a,2,3)", "lin(A,B,N) takes two numbers A and B and a count N"},
      {"lin(inf,2,3)", "lin(A,B,N) takes two numbers A and B and a count N"},
      {"lin(1,2,1)", "lin(A,B,N) takes a whole number N of at least 2"},
      {"lin(1,2,2.5)", "lin(A,B,N) takes a whole number N of at least 2"},
      {"log(0,10,3)", "log(A,B,N) takes A and B above 0"},
      {"log(1,-10,3)", "log(A,B,N) takes A and B above 0"},
      // A spacing's numbers are what std::from_chars reads in the C locale, finite, and not
      // a nonzero number that a double rounds to zero.
      {"lin(+1,2,3)", "lin(A,B,N) takes two numbers A and B and a count N"},
      {"lin( 1,2,3)", "lin(A,B,N) takes two numbers A and B and a count N"},
      {"lin(1e,2,3)", "lin(A,B,N) takes two numbers A and B and a count N"},
      {"lin(1.2.3,2,3)", "lin(A,B,N) takes two numbers A and B and a count N"},
      {"lin(0x10,2,3)", "lin(A,B,N) takes two numbers A and B and a count N"},
      {"lin(nan,2,3)", "lin(A,B,N) takes two numbers A and B and a count N"},
      {"lin(1,.,3)", "lin(A,B,N) takes two numbers A and B and a count N"},
      {"lin(1,1e309,3)", "lin(A,B,N) takes two numbers A and B and a count N"},
      {"lin(1,2.4703282292062327e-324,3)", "lin(A,B,N) takes two numbers A and B and a count N"},
      {"lin(1,2,3),1:1000000000:1", "it has more than 1000000000 values"},
      {"lin(1,2,1000000000),x", "it has more than 1000000000 values"},
      {"1:999999999999999999:1,1:999999999999999999:1", "it has more than 1000000000 values"},
      // An empty item, an unclosed spacing and text after one say how the value is written.
      {"", "a value is empty: an empty value is written \"\""},
      {"1,,2", "a value is empty: an empty value is written \"\""},
      {"1,", "a value is empty: an empty value is written \"\""},
      {"lin(1,2,3",
       "lin(1,2,3 is not closed: a spacing is lin(A,B,N), and a value that starts with lin( is "
       "written in quotes, as \"lin(1\""},
      {"1,log(1,(2),3",
       "log(1,(2),3 is not closed: a spacing is log(A,B,N), and a value that starts with log( "
       "is written in quotes, as \"log(1\""},
      {"lin(1,2,3) ",
       "text follows lin(1,2,3): a spacing ends its item, and a value that starts with lin( is "
       "written in quotes, as \"lin(1,2,3) \""},
      {"log(1,2,3)\"x,5",
       "text follows log(1,2,3): a spacing ends its item, and a value that starts with log( is "
       "written in quotes, as \"log(1,2,3)\"\"x\""},
      {"\"a", "a quoted value is not closed"},
      {"a,\"b", "a quoted value is not closed"},
      {"\"a\"b", "text follows a closing quote"},
  };
  for (const auto& [text, wrong] : cases) {
    GridValues values;
    EXPECT_EQ(ReadInto(text, values), wrong) << text;
  }
}

// Where the ends of a linear spacing have opposite signs, the one value whose exact mean is 0 is
// written 0, however many values lie beside it; the others are the double mean as it comes.
TEST(Grid, WritesZeroExactlyWhereTheMeanIsZero) {
  struct Case {
    const char* text;
    std::vector<std::pair<long long, std::string>> values;  // index, value
  };
  const Case cases[] = {
      {"lin(-1,999999,1000001)", {{1, "0"}, {2, "1"}, {999999, "999998"}}},
      {"lin(999999,-1,1000001)", {{999999, "0"}, {999998, "1"}, {1, "999998"}}},
      {"lin(-0.001,999.998999,1000000000)", {{0, "-0.001"}, {1000, "0"}, {999999999, "999.999"}}},
      // Ends that a double cannot tell from 1 and -1 have no exact zero between them.
      {"lin(-1,1.0000000000000000001,1000000000)", {{499999999, "-1e-09"}, {500000000, "1e-09"}}},
  };
  for (const Case& c : cases) {
    GridValues values;
    ASSERT_EQ(ReadInto(c.text, values), "") << c.text;
    std::string value;
    for (const auto& [index, expected] : c.values) {
      values.ValueAt(index, value);
      EXPECT_EQ(value, expected) << c.text << " at " << index;
    }
  }
}

// The rows that a grid's rows give after their layout, into the row that took the layout, a line
// each: the number, then the values.
std::vector<std::string> RowsOf(GridRows& rows, Row& row) {
  std::vector<std::string> made;
  while (*rows.Next(row) == TableEvent::kRow) {
    std::string line = std::to_string(row.number) + ":";
    for (std::string_view value : row.values) line.append(" ").append(value);
    made.push_back(line);
  }
  return made;
}

// The rows, the first axis varying slowest, the -z columns one axis where the first stands.
TEST(Grid, MakesTheProductOfItsAxesInTheOrderGiven) {
  Grid grid;
  EXPECT_EQ(ReasonOf(AddGridColumn(grid, "-g", "A=1,2", false)), "");
  EXPECT_EQ(ReasonOf(AddGridColumn(grid, "-z", "B=x,y", true)), "");
  EXPECT_EQ(ReasonOf(AddGridColumn(grid, "--grid", "C=0.5:1:0.5", false)), "");
  EXPECT_EQ(ReasonOf(AddGridColumn(grid, "--zip", "D=u,v", true)), "");
  EXPECT_EQ(ReasonOf(FinishGrid(grid)), "");
  EXPECT_EQ(grid.rows, 8);
  GridRows rows(grid, nullptr);
  Row row;
  ASSERT_EQ(*rows.Next(row), TableEvent::kLayout);
  EXPECT_EQ(rows.layout().placeholders, (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(
      RowsOf(rows, row),
      (std::vector<std::string>{"1: 1 x 0.5 u", "2: 1 x 1.0 u", "3: 1 y 0.5 v", "4: 1 y 1.0 v",
                                "5: 2 x 0.5 u", "6: 2 x 1.0 u", "7: 2 y 0.5 v", "8: 2 y 1.0 v"}));
}

// With a selection the rows it takes are made at once, and are those made one after another.
TEST(Grid, MakesTheRowsOfASelectionAsItMakesEveryRow) {
  Grid grid;
  EXPECT_EQ(ReasonOf(AddGridColumn(grid, "-g", "A=1:4:1", false)), "");
  EXPECT_EQ(ReasonOf(AddGridColumn(grid, "-z", "B=lin(0,1,3)", true)), "");
  EXPECT_EQ(ReasonOf(AddGridColumn(grid, "-g", "C=x,y", false)), "");
  EXPECT_EQ(ReasonOf(AddGridColumn(grid, "-z", "D=a,b,c", true)), "");
  EXPECT_EQ(ReasonOf(FinishGrid(grid)), "");
  const auto rows_of = [&](const RowSelection* selection) {
    GridRows rows(grid, selection);
    Row row;
    EXPECT_EQ(*rows.Next(row), TableEvent::kLayout);
    return RowsOf(rows, row);
  };
  const std::vector<std::string> all = rows_of(nullptr);
  ASSERT_EQ(all.size(), 24u);
  for (const char* shard : {"1/5", "5/5", "2/7"}) {
    RowSelection selection;
    ASSERT_EQ(ReasonOf(ReadRowList("3,9-14,20-", selection)), "");
    ASSERT_EQ(ReasonOf(ReadShard(shard, selection)), "");
    std::vector<std::string> expected;
    for (size_t i = 0; i < all.size(); ++i) {
      if (selection.Selects(static_cast<long long>(i) + 1)) expected.push_back(all[i]);
    }
    EXPECT_EQ(rows_of(&selection), expected) << shard;
  }
}

TEST(Grid, RefusesWhatMakesNoGrid) {
  struct Case {
    std::vector<std::pair<const char*, bool>> columns;  // NAME=VALUES, zipped
    std::string wrong;                                  // of the last column, or of the grid
  };
  const std::string wrong_name =
      "' must not be empty, start with '#' or a byte-order mark, or hold a blank, a control byte, "
      "',', ';', '\"' or '='";
  const Case cases[] = {
      {{{"T", false}}, "it must be NAME=VALUES"},
      {{{"\xEF\xBB\xBFT=1", false}}, "the NAME '\xEF\xBB\xBFT" + wrong_name},
      {{{"=1,2", false}}, "the NAME '" + wrong_name},
      {{{"#T=1", false}}, "the NAME '#T" + wrong_name},
      {{{"A,B=1", false}}, "the NAME 'A,B" + wrong_name},
      {{{"T=1", false}, {"T=2", true}}, "the NAME T is given twice"},
      {{{"A=1,2", true}, {"B=1,2,3", true}}, "the zipped -z A=1,2 has 2 values and -z B=1,2,3 3"},
      {{{"A=1:100000:1", false}, {"B=1:10001:1", false}}, "the grid has more than 1000000000 rows"},
      {{{"A=lin(1,2,1000000001)", false}}, "lin(A,B,N) takes a whole number N of at least 2"},
  };
  for (const Case& c : cases) {
    Grid grid;
    std::string wrong;
    for (const auto& [text, zipped] : c.columns) {
      wrong = ReasonOf(AddGridColumn(grid, zipped ? "-z" : "-g", text, zipped));
      if (!wrong.empty()) break;
    }
    if (wrong.empty()) wrong = ReasonOf(FinishGrid(grid));
    EXPECT_EQ(wrong, c.wrong) << c.columns[0].first;
  }
  Grid largest;
  EXPECT_EQ(ReasonOf(AddGridColumn(largest, "-g", "A=1:100000:1", false)), "");
  EXPECT_EQ(ReasonOf(AddGridColumn(largest, "-g", "B=1:10000:1", false)), "");
  EXPECT_EQ(ReasonOf(FinishGrid(largest)), "");
  EXPECT_EQ(largest.rows, 1'000'000'000);
}

}  // namespace
}  // namespace seriesgen
