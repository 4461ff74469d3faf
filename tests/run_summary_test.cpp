// The line that sums a run up, and the failed rows in it as --rows takes them.
#include "records/run_summary.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace seriesgen {
namespace {

std::string Line(const RunSummary& summary, const SummaryForm& form, bool interrupted = false) {
  std::string line;
  summary.Write(form, interrupted, [&line](std::string_view piece) { line += piece; });
  return line;
}

TEST(RunSummary, FailedRowsAreTheRangesThatRowsTakes) {
  struct Case {
    std::vector<long long> rows;
    const char* ranges;
  };
  const Case cases[] = {
      {{5}, "5"},
      {{3, 4}, "3-4"},
      {{3, 4, 5, 9}, "3-5,9"},
      {{1, 3, 5, 6, 7, 20, 21}, "1,3,5-7,20-21"},
      {{9223372036854775806LL, 9223372036854775807LL}, "9223372036854775806-9223372036854775807"},
  };
  for (const Case& c : cases) {
    FailedRows rows;
    for (const long long row : c.rows) rows.Add(row);
    std::string text;
    rows.Write([&text](std::string_view piece) { text += piece; });
    EXPECT_EQ(text, c.ranges);
  }
}

// The ranges outgrow the first arrays they are kept in, every other row failing.
TEST(RunSummary, ManyRangesKeepEveryRow) {
  FailedRows rows;
  std::string expected;
  for (long long row = 1; row < 2000; row += 2) {
    rows.Add(row);
    if (!expected.empty()) expected += ',';
    expected += std::to_string(row);
  }
  std::string text;
  rows.Write([&text](std::string_view piece) { text += piece; });
  EXPECT_EQ(text, expected);
}

TEST(RunSummary, TheLineCountsWhatBecameOfTheRows) {
  RunSummary summary;
  for (long long row = 1; row <= 12; ++row) {
    summary.Reached(row);
    if (row == 5) {
      summary.Failed(row);
    } else {
      summary.Whole(row == 1);
    }
  }
  EXPECT_EQ(Line(summary, {.compare = true}),
            "seriesgen: 12 rows: 1 written, 10 unchanged, 1 failed (--rows 5)");
  // Interrupted between rows, and while a row is written: the rest starts after the last done,
  // or at the row cut off.
  EXPECT_EQ(Line(summary, {.compare = true}, true),
            "seriesgen: interrupted after 12 rows: 1 written, 10 unchanged, 1 failed (--rows 5); "
            "not written from row 13 on: --rows 13-");
  summary.Reached(14);
  EXPECT_EQ(Line(summary, {.compare = true}, true),
            "seriesgen: interrupted after 12 rows: 1 written, 10 unchanged, 1 failed (--rows 5); "
            "not written from row 14 on: --rows 14-");
  EXPECT_EQ(Line(summary, {.compare = true, .dry_run = true, .selection = true}),
            "seriesgen: 12 rows selected, dry run: 11 would be written or left unchanged, 1 would "
            "fail (--rows 5)");

  RunSummary one;
  one.Whole(true);
  EXPECT_EQ(Line(one, {}), "seriesgen: 1 row: 1 written, 0 failed");
  EXPECT_EQ(Line(RunSummary(), {.dry_run = true}),
            "seriesgen: 0 rows, dry run: 0 would be written, 0 would fail");
}

}  // namespace
}  // namespace seriesgen
