// The values computed for each row (-e NAME=EXPR) and the condition that keeps a row (--where
// EXPR): given as TableRows and GridRows give theirs, the computed placeholders after the
// table's, the rows that the condition leaves out never seen, and the kept rows numbered from 1.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "compute/expression.h"
#include "rows/row.h"
#include "rows/row_selection.h"

namespace seriesgen {

// A placeholder whose value in each row is its expression's, computed from the row.
struct ComputedValue {
  std::string name;
  Expression expression;
  std::string shown;  // the option as given, for the messages: -e 'DT=0.1/{N}'
};

// What the command line asks to compute for each row.
struct ComputeOptions {
  std::vector<ComputedValue> computed;  // in the order given, each may use those before it
  std::optional<Expression> where;      // a row is kept where it is not 0
  std::string where_shown;              // the option as given, for the messages

  bool Computes() const { return !computed.empty() || where.has_value(); }
  // Whether placeholder is one of the computed values.
  bool IsComputed(std::string_view placeholder) const;
  // Whether an expression names the placeholder, which is then used even where the template and
  // the pattern hold it nowhere.
  bool Uses(std::string_view placeholder) const;
};

// Adds the computed value of NAME=EXPR, from the option as shown, or tells what is wrong with
// it: a NAME that a grid's could not be, or that holds a brace, or an EXPR that does not parse,
// with its place.
Parsed<void> AddComputedValue(ComputeOptions& options, const std::string& shown,
                              std::string_view name_and_expression);
// Sets the condition of the rows kept, or tells what is wrong with it.
Parsed<void> SetCondition(ComputeOptions& options, const std::string& shown,
                          std::string_view expression);

// What the command line alone shows wrong with the names, as the complaint of a usage error: a
// computed value's name that is a column's (columns holds the placeholders, when the command
// line gives them) or given twice; an expression that names a computed value that is not
// computed before it, or, when the columns are known, a placeholder that is none; a condition
// that names a computed value or the output's number, which only the rows it keeps have.
Parsed<void> CheckComputedNames(const ComputeOptions& options,
                                const std::vector<std::string>* columns);

// Computes the values of each row and whether it is kept, once the table's layout is known.
class RowComputer {
 public:
  explicit RowComputer(const ComputeOptions& options) : options_(options) {}

  // Binds every expression to the places of its placeholders in the table's layout, and adds
  // the computed placeholders to it; what the header lacks, or holds that it must not, is its
  // fault.
  Result<void, RowFault> Start(const Layout& table_layout);
  // The table's layout and the computed placeholders after its own.
  const Layout& layout() const { return layout_; }
  // Whether the row is kept.
  Result<bool, RowFault> Keeps(const Row& row) const;
  // Adds the computed values to the row's, valid until the next call.
  Result<void, RowFault> Complete(Row& row);
  // A row passed over holds the table's values alone, none left from an earlier row.
  void PassOver(Row& row) const { row.values.resize(table_placeholders_); }

 private:
  const ComputeOptions& options_;
  Layout layout_;
  size_t table_placeholders_ = 0;
  std::optional<Expression> where_;
  std::vector<Expression> computed_;  // bound to the layout
  std::vector<std::string> values_;   // of the computed placeholders, for the current row
};

// The rows of a table or a grid with their computed values. With a condition, the rows it keeps
// are numbered anew, so the source must give every row; without one, the source's numbers
// stand. The values are computed only for the rows that selection takes, when one is given.
template <class Rows>
class ComputedRows {
 public:
  ComputedRows(Rows& rows, const ComputeOptions& options, const RowSelection* selection)
      : rows_(rows), options_(options), computer_(options), selection_(selection) {}

  Result<TableEvent> Next(Row& row) {
    for (;;) {
      const Result<TableEvent> event = rows_.Next(row);
      if (!event.ok()) return event;
      switch (*event) {
        case TableEvent::kLayout:
          return Started(row);
        case TableEvent::kRow: {
          const Result<bool, RowFault> kept = computer_.Keeps(row);
          if (kept.ok() && !*kept) continue;
          Renumber(row);
          if (!kept.ok()) return Failed(row, kept.error());
          return Completed(row);
        }
        case TableEvent::kBadRow:
          Renumber(row);
          return TableEvent::kBadRow;
        case TableEvent::kBadHeader:
        case TableEvent::kEnd:
          return event;
      }
    }
  }

  const Layout& layout() const { return computer_.layout(); }
  long long header_line() const { return rows_.header_line(); }
  // The rows of the table seen so far, kept or not.
  long long rows() const { return rows_.rows(); }

 private:
  TableEvent Started(Row& row) {
    const Result<void, RowFault> started = computer_.Start(rows_.layout());
    if (started.ok()) return TableEvent::kLayout;
    row.line = rows_.header_line();
    row.wrong = started.error();
    return TableEvent::kBadHeader;
  }
  void Renumber(Row& row) {
    if (options_.where) row.number = ++kept_;
  }
  // A row that the selection takes gets its computed values.
  TableEvent Completed(Row& row) {
    if (selection_ != nullptr && !selection_->Selects(row.number)) {
      computer_.PassOver(row);
      return TableEvent::kRow;
    }
    const Result<void, RowFault> done = computer_.Complete(row);
    return done.ok() ? TableEvent::kRow : Failed(row, done.error());
  }
  static TableEvent Failed(Row& row, const RowFault& fault) {
    row.wrong = fault;
    return TableEvent::kBadRow;
  }

  Rows& rows_;
  const ComputeOptions& options_;
  RowComputer computer_;
  const RowSelection* selection_;
  long long kept_ = 0;
};

}  // namespace seriesgen
