// The table of a sweep made from the command line (-g, -z, -r): columns of values whose Cartesian
// product gives the rows, the first axis varying slowest, as nested loops written in that order
// would. Values written as such are held as given; a range, a spacing or a sampling design
// computes each value when it is asked for, so that no row is held.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sample/design.h"

namespace seriesgen {

// One item of a column's values: values written as such, an exact decimal range, or linear or
// logarithmic spacing.
struct GridItem {
  enum class Kind { kList, kRange, kLinear, kLogarithmic };
  Kind kind = Kind::kList;
  long long first = 0;  // the index of its first value among the column's
  long long count = 0;
  // Values written as such: the index in the column's list of the first.
  size_t written = 0;
  // A range: START and STEP in units of 10^-decimals, written with that many decimals.
  long long start = 0;
  long long step = 0;
  int decimals = 0;
  // A spacing: from a to b inclusive; a linear one is exactly 0 at zero_at, or nowhere at -1.
  double a = 0;
  double b = 0;
  long long zero_at = -1;
};

// The values of one column: its items, each standing for its values in order; or a sampled
// column's, the design's points of its column.
struct GridValues {
  std::vector<GridItem> items;
  std::vector<std::string> list;  // the values written as such, of every item in order
  long long count = 0;
  std::shared_ptr<const Sampler> sampler;
  size_t sampled = 0;  // the column's place among the design's

  // Writes value i (0 <= i < count) into value.
  void ValueAt(long long i, std::string& value) const;
};

// Reads the values that text, the part of -g or -z after NAME=, gives: a comma-separated list of
// items, each a value, a range START:STOP:STEP (an unquoted item with two colons) or a spacing
// lin(A,B,N) or log(A,B,N), which holds its own commas and ends its item. A value may be written
// in CSV quotes, a quote being special only at an item's start. The values, or what is wrong with
// the text.
Parsed<GridValues> ReadGridValues(std::string_view text);

struct GridColumn {
  std::string name;  // the placeholder
  GridValues values;
  std::string shown;  // the option as given, for the messages
};

// What --sample and --seed ask of the -r columns, and what they give each.
struct GridSample {
  std::optional<SampleDesign> design;
  std::optional<uint64_t> seed;
  std::vector<Distribution> distributions;  // of the -r columns, in order
  size_t axis = static_cast<size_t>(-1);    // the axis of the -r columns, if any
};

struct Grid {
  // The placeholders in the order of their options, which is the manifest's order too.
  std::vector<GridColumn> columns;
  // The columns of each axis, the first varying slowest: each -g is an axis of its own, and
  // the -z columns together are one, where the first -z stands, as are the -r columns.
  std::vector<std::vector<size_t>> axes;
  size_t zipped_axis = static_cast<size_t>(-1);  // the axis of the -z columns, if any
  GridSample sample;
  long long rows = 0;
};

// The most rows a grid may have.
inline constexpr long long kGridRowsMax = 1'000'000'000;
// The most items of a sampled column's choice(...).
inline constexpr long long kChoiceItemsMax = 1'000'000;

// Whether name may be a placeholder that the command line gives (-g, -z, -e): one that stands as
// a column of the header that --print-table writes, which -H reads back.
Parsed<void> CheckPlaceholderName(std::string_view name);

// Adds the column of NAME=VALUES, from option `shown` (-g, or -z when zipped), to grid, or tells
// what is wrong with it.
Parsed<void> AddGridColumn(Grid& grid, std::string_view shown, std::string_view name_spec,
                           bool zipped);
// Adds the sampled column of NAME=DIST, from option `shown` (-r), to grid, or tells what is wrong
// with it.
Parsed<void> AddSampledColumn(Grid& grid, std::string_view shown, std::string_view name_spec);
// --sample=DESIGN:N and --seed=S.
Parsed<void> SetSampleDesign(Grid& grid, std::string_view text);
Parsed<void> SetSampleSeed(Grid& grid, std::string_view text);
// Once every option is read: draws the design and counts the grid's rows, or tells what is wrong
// with the grid as a whole (zipped columns of unequal lengths, -r without --sample or the
// reverse, a seed that the design takes none of, too many rows).
Parsed<void> FinishGrid(Grid& grid);

}  // namespace seriesgen
