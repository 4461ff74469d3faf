// The rows of a grid, made one at a time as the run asks for them, and the grid printed as a table
// that -H reads back.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "rows/computed_rows.h"
#include "rows/grid.h"
#include "rows/row.h"
#include "rows/row_selection.h"

namespace seriesgen {

// The rows of a grid, given as TableRows gives a table's: the layout first, then each row,
// numbered from 1, then the end.
class GridRows {
 public:
  // With a selection, the rows that it does not take are not made: the next row is the next
  // one selected, reached at once however far it lies.
  GridRows(const Grid& grid, const RowSelection* selection);

  Result<TableEvent> Next(Row& row);
  const Layout& layout() const { return layout_; }
  long long header_line() const { return 0; }
  long long rows() const { return number_; }

 private:
  // Makes the values of the columns of axis a, and of every axis after it, at their indexes.
  void MakeValues(size_t a);
  // The number of values of axis a, which all its columns have.
  long long Length(size_t a) const { return grid_.columns[grid_.axes[a][0]].values.count; }
  // Sets the indexes to those of row number, and makes every value.
  void MoveTo(long long number);

  const Grid& grid_;
  const RowSelection* selection_;
  Layout layout_;
  bool layout_told_ = false;
  long long number_ = 0;
  std::vector<long long> index_;     // by axis
  std::vector<std::string> values_;  // by column
};

// Appends to out the grid as a CSV table that -H reads back as the same rows: a header of the
// names, the computed ones after the grid's, then one line a row that the condition keeps, each
// line ending in a line feed: the number of rows printed. Stops at a row whose values cannot be
// computed, and gives it.
Result<long long, Row> WriteGridTable(const Grid& grid, const ComputeOptions& compute,
                                      const std::function<void(std::string_view)>& out);

}  // namespace seriesgen
