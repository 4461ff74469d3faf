#include "rows/computed_rows.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "reason.h"
#include "rows/grid.h"
#include "rows/grid_rows.h"

namespace seriesgen {
namespace {

using testing::ReasonOf;

Grid GridOf(const std::string& name_spec) {
  Grid grid;
  EXPECT_EQ(ReasonOf(AddGridColumn(grid, "-g", name_spec, false)), "");
  EXPECT_EQ(ReasonOf(FinishGrid(grid)), "");
  return grid;
}

ComputeOptions OptionsOf(const std::vector<std::string>& computed, const std::string& where) {
  ComputeOptions options;
  for (const std::string& value : computed) {
    EXPECT_EQ(ReasonOf(AddComputedValue(options, value, value)), "");
  }
  if (!where.empty()) {
    EXPECT_EQ(ReasonOf(SetCondition(options, "--where", where)), "");
  }
  return options;
}

// Every event of the rows, one a string: "layout N,R", "row 2 line 3: 5|0.2", "bad row 3 line 4:
// R", "end".
std::vector<std::string> EventsOf(const Grid& grid, const ComputeOptions& options,
                                  const RowSelection* selection) {
  GridRows grid_rows(grid, selection != nullptr && !options.where ? selection : nullptr);
  ComputedRows rows(grid_rows, options, selection);
  std::vector<std::string> events;
  Row row;
  for (;;) {
    const TableEvent event = *rows.Next(row);
    std::string told;
    switch (event) {
      case TableEvent::kLayout:
        told = "layout";
        for (const std::string& name : rows.layout().placeholders) told.append(" ").append(name);
        break;
      case TableEvent::kRow:
        told = "row " + std::to_string(row.number) + " line " + std::to_string(row.line) + ":";
        for (const std::string_view value : row.values) told.append(" ").append(value);
        break;
      case TableEvent::kBadRow:
        told = "bad row " + std::to_string(row.number) + " line " + std::to_string(row.line) +
               ": " + (row.wrong.computed.empty() ? "--where" : row.wrong.computed);
        break;
      case TableEvent::kBadHeader:
        told = "bad header";
        break;
      case TableEvent::kEnd:
        told = "end";
        break;
    }
    events.push_back(told);
    if (event == TableEvent::kEnd || event == TableEvent::kBadHeader) return events;
  }
}

// The condition leaves rows out before they are numbered, and one that fails is kept as its
// row's error; the computed values follow the grid's, each from the ones before it.
TEST(ComputedRows, TheKeptRowsAreNumberedAndComputed) {
  const Grid grid = GridOf("N=4,0,x,5,2");
  EXPECT_EQ(
      EventsOf(grid, OptionsOf({"R=1/{N}", "S={R}*{#}"}, "{N} != 5"), nullptr),
      (std::vector<std::string>{"layout N R S", "row 1 line 1: 4 0.25 0.25", "bad row 2 line 2: R",
                                "bad row 3 line 3: --where", "row 4 line 5: 2 0.5 2", "end"}));
}

// Under a selection the rows it passes over are numbered but not computed, so that one that
// would fail does not; without a condition the grid jumps straight to the rows selected.
TEST(ComputedRows, TheRowsPassedOverAreNotComputed) {
  const Grid grid = GridOf("N=0,1,0,2");
  RowSelection selection;
  ASSERT_EQ(ReasonOf(ReadRowList("2,4", selection)), "");
  EXPECT_EQ(
      EventsOf(grid, OptionsOf({"R=1/{N}"}, ""), &selection),
      (std::vector<std::string>{"layout N R", "row 2 line 2: 1 1", "row 4 line 4: 2 0.5", "end"}));
  EXPECT_EQ(EventsOf(grid, OptionsOf({"R=1/{N}"}, "{N} >= 0"), &selection),
            (std::vector<std::string>{"layout N R", "row 1 line 1: 0", "row 2 line 2: 1 1",
                                      "row 3 line 3: 0", "row 4 line 4: 2 0.5", "end"}));
}

// A header that lacks a column that an expression names, or holds a computed value's, cannot
// name the rows.
TEST(ComputedRows, AHeaderMustFitTheExpressions) {
  const struct {
    std::vector<std::string> computed;
    std::string where;
    RowFault::Kind kind;
    std::string column;
    std::string computed_name;
  } cases[] = {
      {{"R={Q}"}, "", RowFault::Kind::kUnknownName, "Q", "R"},
      {{}, "{Q} > 1", RowFault::Kind::kUnknownName, "Q", ""},
      {{"N=1"}, "", RowFault::Kind::kComputedColumn, "N", ""},
  };
  for (const auto& c : cases) {
    const ComputeOptions options = OptionsOf(c.computed, c.where);
    RowComputer computer(options);
    const Result<void, RowFault> started = computer.Start(Layout{{"N"}, {0}, 1, {}});
    ASSERT_FALSE(started.ok()) << c.column;
    EXPECT_EQ(started.error().kind, c.kind);
    EXPECT_EQ(started.error().column, c.column);
    EXPECT_EQ(started.error().computed, c.computed_name);
  }
}

}  // namespace
}  // namespace seriesgen
