// What the rows of a table are, whichever reader gives them: the layout of the placeholders and
// columns, the events of a read, and a row with its values or what is wrong with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "compute/expression.h"
#include "rows/separator.h"

namespace seriesgen {

// The placeholders of the run and the column of a row that each takes: from the command line,
// or once the table's header is read. The template's reader and the copy use this one list.
struct Layout {
  std::vector<std::string> placeholders;
  // By placeholder of the table's own; the computed placeholders after them take no column.
  std::vector<size_t> column_of;
  size_t columns = 1;  // that a row must have
  Separator delimiter;
};

// What the next line, or lines, of the table gave.
enum class TableEvent {
  kLayout,     // the placeholders are known: first of all, and with a header once it is read
  kRow,        // a row whose values fill the placeholders
  kBadRow,     // a row that does not fit the columns: its number is used up, nothing is written
  kBadHeader,  // a header that cannot name the columns: the run stops
  kEnd,        // the table is exhausted
};

// What is wrong with a row, or with the header, by its kind and what the report needs to word
// it.
struct RowFault {
  enum class Kind {
    kUnclosedQuote,   // a quoted field is not closed on its line
    kTextAfterQuote,  // text follows the quote that closes a field
    kFieldCount,      // the row has more or fewer fields than there are columns
    kRepeatedColumn,  // the header gives a column's name twice
    kNoColumnName,    // no column of the header has a name
    kComputation,     // a computed value, or the condition of the rows kept, cannot be computed
    kUnknownName,     // the header has no column that an expression names
    kComputedColumn,  // the header has a column of a computed value's name
  };
  Kind kind = Kind::kUnclosedQuote;
  size_t fields = 0;   // of kFieldCount: the row's
  size_t columns = 0;  // of kFieldCount: that a row must have
  // Of kRepeatedColumn: the name given twice; of kUnknownName: the name that no column has; of
  // kComputedColumn: the computed value's name.
  std::string column = {};
  // Of kComputation and kUnknownName: the computed value's name, or empty for the condition.
  std::string computed = {};
  ComputeError error = {};  // of kComputation
};

// A row as the table gave it: its number among the outputs, from 1, its line in the table,
// from 1, and its values by placeholder, or what is wrong with it (kBadRow, kBadHeader).
struct Row {
  long long number = 0;
  long long line = 0;
  std::vector<std::string_view> values;
  RowFault wrong;
};

}  // namespace seriesgen
