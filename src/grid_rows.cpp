// Makes a grid's rows, and prints them.
#include "grid_rows.h"

#include "row_splitter.h"

namespace seriesgen {

GridRows::GridRows(const Grid& grid)
    : grid_(grid), index_(grid.axes.size(), 0), values_(grid.columns.size()) {
  for (size_t c = 0; c < grid.columns.size(); ++c) {
    layout_.Placeholders.push_back(grid.columns[c].name);
    layout_.ColumnOf.push_back(c);
  }
  layout_.Columns = grid.columns.size();
  layout_.Delimiter = Separator{',', false};
}

void GridRows::MakeValues(size_t a) {
  for (; a < grid_.axes.size(); ++a) {
    for (const size_t c : grid_.axes[a]) grid_.columns[c].values.ValueAt(index_[a], values_[c]);
  }
}

Result<TableEvent> GridRows::Next(Row& row) {
  if (!layout_told_) {
    layout_told_ = true;
    row.Values.resize(values_.size());
    return TableEvent::kLayout;
  }
  if (number_ == grid_.rows) return TableEvent::kEnd;
  if (number_ == 0) {
    MakeValues(0);
  } else {
    // The last axis varies fastest: the axes from the one that moves on are made anew.
    size_t a = grid_.axes.size() - 1;
    while (++index_[a] == grid_.columns[grid_.axes[a][0]].values.count) {
      index_[a] = 0;
      --a;
    }
    MakeValues(a);
  }
  row.Number = ++number_;
  row.Line = row.Number;
  for (size_t c = 0; c < values_.size(); ++c) row.Values[c] = values_[c];
  return TableEvent::kRow;
}

void WriteGridTable(const Grid& grid, const std::function<void(std::string_view)>& out) {
  // One column is read back in blanks mode, as a header without a separator asks; more are
  // separated by commas.
  const Separator separator =
      grid.columns.size() == 1 ? DetectSeparator(grid.columns[0].name) : Separator{',', false};
  std::string line;
  for (size_t c = 0; c < grid.columns.size(); ++c) {
    if (c > 0) line += ',';
    line += grid.columns[c].name;
  }
  out(line);
  GridRows rows(grid);
  Row row;
  static_cast<void>(rows.Next(row));  // the layout, which the header told
  while (*rows.Next(row) == TableEvent::kRow) {
    line.clear();
    for (size_t c = 0; c < row.Values.size(); ++c) {
      if (c > 0) line += ',';
      AppendRowField(line, row.Values[c], separator, c == 0);
    }
    out(line);
  }
}

}  // namespace seriesgen
