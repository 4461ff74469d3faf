/*
 * Checks how row lists and K/N shards are read into a RowSelection and which row numbers it then
 * takes. A new selection takes every row; ReadRowList may be called repeatedly and adds to the
 * list, while ReadShard narrows the result and is accepted once. The first test fixes what Selects
 * answers by tables, and the second uses Selects as the measure for NextSelected.
 */
#include "rows/row_selection.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "reason.h"

namespace seriesgen {
namespace {

using testing::ReasonOf;

// The numbers from 1 to 12 that a selection takes.
std::vector<long long> Taken(const RowSelection& selection) {
  std::vector<long long> taken;
  // Twelve numbers are enough to see a shard repeat: 1/4 takes 1, 5 and 9.
  for (long long n = 1; n <= 12; ++n) {
    if (selection.Selects(n)) taken.push_back(n);
  }
  return taken;
}

TEST(RowSelection, SelectsTheListedRowsAndTheShard) {
  struct Case {
    std::vector<std::string> rows;
    std::string shard;
    std::vector<long long> taken;
    // The upper end of the list, or kNoEnd where the list is open or absent. It is a bound and
    // need not be taken itself: rows 2-7 with shard 2/3 take 2 and 5, yet the last is 7, and row 3
    // with shard 2/2 takes nothing, yet the last is 3.
    long long last;
  };
  const Case cases[] = {
      {{"7"}, "", {7}, 7},
      {{"3-5"}, "", {3, 4, 5}, 5},
      {{"10-"}, "", {10, 11, 12}, RowSelection::kNoEnd},
      // A set: order and overlaps do not matter, and ranges that touch join.
      {{"9,2-4,3,1"}, "", {1, 2, 3, 4, 9}, 9},
      {{"5-6,7-8"}, "", {5, 6, 7, 8}, 8},
      {{"4-,2-6"}, "", {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, RowSelection::kNoEnd},
      {{"1-1000000000000000000,10-"},
       "",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       RowSelection::kNoEnd},
      // A second --rows adds to the first.
      {{"1", "11-"}, "", {1, 11, 12}, RowSelection::kNoEnd},
      {{}, "1/4", {1, 5, 9}, RowSelection::kNoEnd},
      {{}, "4/4", {4, 8, 12}, RowSelection::kNoEnd},
      {{}, "1/1", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, RowSelection::kNoEnd},
      // Both: a row must satisfy both.
      {{"2-7"}, "2/3", {2, 5}, 7},
      {{"3"}, "2/2", {}, 3},
  };
  for (const Case& c : cases) {
    RowSelection selection;
    for (const std::string& list : c.rows)
      EXPECT_EQ(ReasonOf(ReadRowList(list, selection)), "") << list;
    // An empty string in the table means that no shard is given, so ReadShard is not called.
    if (!c.shard.empty()) {
      EXPECT_EQ(ReasonOf(ReadShard(c.shard, selection)), "") << c.shard;
    }
    // All is false even for shard 1/1, which takes every number.
    EXPECT_FALSE(selection.All());
    EXPECT_EQ(Taken(selection), c.taken) << selection.shown;
    EXPECT_EQ(selection.Last(), c.last) << selection.shown;
  }
  EXPECT_TRUE(RowSelection{}.All());
  EXPECT_TRUE(RowSelection{}.Selects(1'000'000'000'000LL));
}

// The next number selected, at or above each number, is the first that Selects takes.
TEST(RowSelection, FindsTheNextNumberSelected) {
  const std::pair<const char*, const char*> selections[] = {
      {"", ""}, {"7", ""}, {"3-5,9-", ""}, {"", "3/4"}, {"3-5,9-", "2/3"}, {"2,20-25", "1/5"},
  };
  for (const auto& [rows, shard] : selections) {
    RowSelection selection;
    if (*rows != '\0') {
      EXPECT_EQ(ReasonOf(ReadRowList(rows, selection)), "");
    }
    if (*shard != '\0') {
      EXPECT_EQ(ReasonOf(ReadShard(shard, selection)), "");
    }
    for (long long n = 1; n <= 40; ++n) {
      // A plain search gives the expected answer. The shards repeat after at most 5 numbers, so a
      // start up to 40 with nothing selected up to 60 has no successor. Rows 2,20-25 with shard
      // 1/5 leave only 21: a start from 1 to 21 gives 21, and 22 gives kNoEnd.
      long long next = n;
      while (next <= 60 && !selection.Selects(next)) ++next;
      if (next > 60) next = RowSelection::kNoEnd;
      EXPECT_EQ(selection.NextSelected(n), next) << rows << " " << shard << " from " << n;
    }
  }
}

TEST(RowSelection, RefusesWhatIsNoSelection) {
  struct Case {
    const char* text;
    bool shard;
    const char* wrong;
  };
  // N may be as large as 1000000000000000000, and one more is too large. K one above that same N
  // is told as out of the range 1 to N instead.
  const Case cases[] = {
      {"", false, "it must not be empty"},
      {"0", false, "rows are counted from 1"},
      {"0-4", false, "rows are counted from 1"},
      {"3-1", false, "the range 3-1 runs backwards"},
      {"1,,2", false, "it holds an empty item"},
      {"2,", false, "it holds an empty item"},
      {"-3", false, "a number is missing"},
      {"1-2-3", false, "the item 1-2-3 is no number and no range"},
      {"1 2", false, "it may hold only digits, commas and dashes"},
      {"+4", false, "it may hold only digits, commas and dashes"},
      {"99999999999999999999", false, "the number 99999999999999999999 is too large"},
      {"0/8", true, "K counts from 1, so it is 1 to 8"},
      {"9/8", true, "K must be from 1 to N, 8"},
      {"1/0", true, "N must be at least 1"},
      {"3", true, "it must be K/N, shard K of N"},
      {"1/", true, "it must be K/N, shard K of N, two numbers"},
      {"a/2", true, "it must be K/N, shard K of N, two numbers"},
      {"-1/2", true, "it must be K/N, shard K of N, two numbers"},
      {"1/1000000000000000001", true, "a number is too large"},
      {"99999999999999999999/2", true, "a number is too large"},
      {"1000000000000000001/1000000000000000000", true,
       "K must be from 1 to N, 1000000000000000000"},
  };
  for (const Case& c : cases) {
    RowSelection selection;
    EXPECT_EQ(ReasonOf(c.shard ? ReadShard(c.text, selection) : ReadRowList(c.text, selection)),
              c.wrong)
        << c.text;
    // A refused text must leave the selection as it was, even where its first item could be read,
    // as in "1,,2".
    EXPECT_TRUE(selection.All()) << c.text;
  }
  RowSelection twice;
  EXPECT_EQ(ReasonOf(ReadShard("1/2", twice)), "");
  EXPECT_EQ(ReasonOf(ReadShard("2/2", twice)), "--shard is given twice");
  // The refused second shard leaves the first in force and in the text shown.
  EXPECT_EQ(twice.shown, "--shard 1/2");
}

}  // namespace
}  // namespace seriesgen
