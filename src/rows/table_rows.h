// The table read row by row: what a line of it is (a comment, an empty line, the header or a
// row), the columns and the placeholders they fill, and each row's values or what is wrong with
// it. The rules of every mode are stated here, and only here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_reader.h"
#include "base/result.h"
#include "rows/row.h"
#include "rows/separator.h"

namespace seriesgen {

// What the reader of a table is told of its lines.
struct TableOptions {
  // The placeholders in the order of the table's columns: VariableName alone, or its list with
  // columns; empty when the table's header names them.
  std::vector<std::string> placeholders;
  std::optional<Separator> delimiter;  // of the columns, when given
  bool header = false;                 // the table's first line names the columns

  // The table's lines are rows of columns, not one value each.
  bool Columns() const { return delimiter.has_value() || header; }
};

class TableRows {
 public:
  // Reads table as options ask: one value a line, or rows of columns with or without a header.
  // A read of the table may wait for its writer, so before_read is called before each.
  TableRows(const TableOptions& options, LineReader& table, std::function<void()> before_read);

  // The next event; row holds the row or what is wrong. The values stay valid until the next
  // call. Fails when the table cannot be read.
  Result<TableEvent> Next(Row& row);

  const Layout& layout() const { return layout_; }
  // The line of the header, or 0 while none was read.
  long long header_line() const { return header_line_; }
  // The rows seen so far, fitting or not.
  long long rows() const { return rows_; }

 private:
  // A line that is no row: a comment, or empty.
  bool IsSkipped(std::string_view line) const;
  bool IsBeforeHeader(std::string_view line) const;
  TableEvent ReadHeader(Row& row);
  TableEvent SplitColumns(Row& row);

  const TableOptions& options_;
  LineReader& table_;
  const std::function<void()> before_read_;
  Layout layout_;
  bool layout_told_ = false;
  long long header_line_ = 0;
  long long line_number_ = 0;
  long long rows_ = 0;
  std::string line_;
  std::vector<std::string> fields_;
};

// Whether the row's values are the names of the layout's placeholders that take a column, in any
// order: a header read as a row.
bool NamesThePlaceholders(const Row& row, const Layout& layout);

// Reads the next line of the table into value: true when there was one, false once the table is
// exhausted. Carriage returns are dropped before lines are told apart, and so is the line feed
// that ends a line; a last line of only carriage returns is therefore no line. A read of the
// table may wait for its writer, so before_read, when given, is called before each.
Result<bool> ReadValueLine(LineReader& table, std::string& value,
                           const std::function<void()>& before_read = {});

// Editors on Windows start a UTF-8 file with a byte-order mark, which is no part of any value:
// it is dropped from the start of the table.
Result<void> SkipByteOrderMark(LineReader& table);

}  // namespace seriesgen
