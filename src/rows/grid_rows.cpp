// Makes a grid's rows, and prints them.
#include "rows/grid_rows.h"

#include "rows/computed_rows.h"
#include "rows/row_splitter.h"

namespace seriesgen {

GridRows::GridRows(const Grid& grid, const RowSelection* selection)
    : grid_(grid),
      selection_(selection),
      index_(grid.axes.size(), 0),
      values_(grid.columns.size()) {
  for (size_t c = 0; c < grid.columns.size(); ++c) {
    layout_.placeholders.push_back(grid.columns[c].name);
    layout_.column_of.push_back(c);
  }
  layout_.columns = grid.columns.size();
  layout_.delimiter = Separator{',', false};
}

void GridRows::MakeValues(size_t a) {
  for (; a < grid_.axes.size(); ++a) {
    for (const size_t c : grid_.axes[a]) grid_.columns[c].values.ValueAt(index_[a], values_[c]);
  }
}

void GridRows::MoveTo(long long number) {
  // The row's index among all, written in the mixed radix of the axes' lengths.
  long long rest = number - 1;
  for (size_t a = grid_.axes.size(); a-- > 0;) {
    index_[a] = rest % Length(a);
    rest /= Length(a);
  }
  MakeValues(0);
}

Result<TableEvent> GridRows::Next(Row& row) {
  if (!layout_told_) {
    layout_told_ = true;
    row.values.resize(values_.size());
    return TableEvent::kLayout;
  }
  long long next = number_ + 1;
  if (selection_ != nullptr) next = selection_->NextSelected(next);
  if (next == RowSelection::kNoEnd || next > grid_.rows) return TableEvent::kEnd;
  if (number_ == 0 || next != number_ + 1) {
    MoveTo(next);
  } else {
    // The last axis varies fastest: the axes from the one that moves on are made anew.
    size_t a = grid_.axes.size() - 1;
    while (++index_[a] == Length(a)) {
      index_[a] = 0;
      --a;
    }
    MakeValues(a);
  }
  number_ = next;
  row.number = number_;
  row.line = row.number;
  for (size_t c = 0; c < values_.size(); ++c) row.values[c] = values_[c];
  return TableEvent::kRow;
}

Result<long long, Row> WriteGridTable(const Grid& grid, const ComputeOptions& compute,
                                      const std::function<void(std::string_view)>& out) {
  GridRows grid_rows(grid, nullptr);
  ComputedRows rows(grid_rows, compute, nullptr);
  Row row;
  if (*rows.Next(row) != TableEvent::kLayout) return row;
  // One column is read back in blanks mode, as a header without a separator asks; more are
  // separated by commas.
  const std::vector<std::string>& names = rows.layout().placeholders;
  const Separator separator = names.size() == 1 ? DetectSeparator(names[0]) : Separator{',', false};
  std::string line;
  for (size_t c = 0; c < names.size(); ++c) {
    if (c > 0) line += ',';
    line += names[c];
  }
  out(line);
  for (long long printed = 0;; ++printed) {
    const TableEvent event = *rows.Next(row);
    if (event == TableEvent::kEnd) return printed;
    if (event != TableEvent::kRow) return row;
    line.clear();
    for (size_t c = 0; c < row.values.size(); ++c) {
      if (c > 0) line += ',';
      AppendRowField(line, row.values[c], separator, c == 0);
    }
    out(line);
  }
}

}  // namespace seriesgen
