// The table read line by line into rows of values.
#include "rows/table_rows.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "rows/row_splitter.h"

namespace seriesgen {

namespace {

// Without a header, the placeholders of the command line take the columns in order.
Layout CommandLineLayout(const TableOptions& options) {
  Layout layout;
  layout.placeholders = options.placeholders;
  layout.columns = layout.placeholders.size();
  for (size_t i = 0; i < layout.columns; ++i) layout.column_of.push_back(i);
  layout.delimiter = options.delimiter.value_or(Separator{});
  return layout;
}

void AppendWithoutReturns(std::string& value, std::string_view piece) {
  for (;;) {
    const size_t cr = piece.find('\r');
    value.append(piece.substr(0, cr));
    if (cr == std::string_view::npos) return;
    piece.remove_prefix(cr + 1);
  }
}

}  // namespace

TableRows::TableRows(const TableOptions& options, LineReader& table,
                     std::function<void()> before_read)
    : options_(options), table_(table), before_read_(std::move(before_read)) {
  if (!options.header) layout_ = CommandLineLayout(options);
}

// One value a line: a line that starts with ';' is a comment, and every other one a value, an
// empty one too. Rows of columns: an empty line (in blanks mode, one of only blanks) and a
// comment line ('#' or ';', but not the separator) are no rows.
bool TableRows::IsSkipped(std::string_view line) const {
  if (!options_.Columns()) return line.starts_with(';');
  return IsEmptyRow(line, layout_.delimiter) || IsColumnComment(line, layout_.delimiter);
}

// Before the header come only lines of blanks and ';' comments (a ';' given as the separator
// starts the header instead); a '#' line is the header, as numpy writes one.
bool TableRows::IsBeforeHeader(std::string_view line) const {
  if (line.find_first_not_of(" \t") == std::string_view::npos) return true;
  const bool semicolon_separates =
      options_.delimiter && !options_.delimiter->blanks && options_.delimiter->byte == ';';
  return line[0] == ';' && !semicolon_separates;
}

Result<TableEvent> TableRows::Next(Row& row) {
  if (!layout_told_ && !options_.header) {
    layout_told_ = true;
    row.values.resize(layout_.placeholders.size());
    return TableEvent::kLayout;
  }
  for (;;) {
    const Result<bool> got_line = ReadValueLine(table_, line_, before_read_);
    if (!got_line.ok()) return got_line.error();
    if (!*got_line) return TableEvent::kEnd;
    ++line_number_;
    row.line = line_number_;
    if (options_.header && header_line_ == 0) {
      if (IsBeforeHeader(line_)) continue;
      header_line_ = line_number_;
      const TableEvent event = ReadHeader(row);
      layout_told_ = event == TableEvent::kLayout;
      return event;
    }
    if (IsSkipped(line_)) continue;
    // The row's number is used up even when the row does not fit, so that output N is always
    // the table's N-th row.
    row.number = ++rows_;
    if (!options_.Columns()) {
      row.values[0] = line_;
      return TableEvent::kRow;
    }
    return SplitColumns(row);
  }
}

// The header names the columns, and decides the separator when none was given.
TableEvent TableRows::ReadHeader(Row& row) {
  layout_.delimiter = options_.delimiter.value_or(DetectSeparator(line_));
  std::vector<std::string> names;
  if (const Result<void, RowFault> split = HeaderFields(line_, layout_.delimiter, names);
      !split.ok()) {
    row.wrong = split.error();
    return TableEvent::kBadHeader;
  }
  if (const std::string* repeated = RepeatedName(names)) {
    row.wrong = RowFault{.kind = RowFault::Kind::kRepeatedColumn, .column = *repeated};
    return TableEvent::kBadHeader;
  }
  layout_.columns = names.size();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    layout_.placeholders.push_back(names[i]);
    layout_.column_of.push_back(i);
  }
  if (layout_.placeholders.empty()) {
    row.wrong = RowFault{.kind = RowFault::Kind::kNoColumnName};
    return TableEvent::kBadHeader;
  }
  row.values.resize(layout_.placeholders.size());
  return TableEvent::kLayout;
}

TableEvent TableRows::SplitColumns(Row& row) {
  if (const Result<void, RowFault> split = SplitRow(line_, layout_.delimiter, fields_);
      !split.ok()) {
    row.wrong = split.error();
    return TableEvent::kBadRow;
  }
  if (fields_.size() != layout_.columns) {
    row.wrong = RowFault{
        .kind = RowFault::Kind::kFieldCount, .fields = fields_.size(), .columns = layout_.columns};
    return TableEvent::kBadRow;
  }
  // The row may hold more values after the table's own: those computed from them.
  for (size_t i = 0; i < layout_.column_of.size(); ++i) {
    row.values[i] = fields_[layout_.column_of[i]];
  }
  return TableEvent::kRow;
}

bool NamesThePlaceholders(const Row& row, const Layout& layout) {
  // Only the table's own placeholders take a column; those computed from them follow them, and
  // a row passed over has none.
  const auto own = static_cast<std::ptrdiff_t>(layout.column_of.size());
  if (row.values.size() < layout.column_of.size()) return false;
  std::vector<std::string_view> names(layout.placeholders.begin(),
                                      layout.placeholders.begin() + own);
  std::vector<std::string_view> values(row.values.begin(), row.values.begin() + own);
  std::sort(names.begin(), names.end());
  std::sort(values.begin(), values.end());
  return names == values;
}

Result<bool> ReadValueLine(LineReader& table, std::string& value,
                           const std::function<void()>& before_read) {
  value.clear();
  bool got_line = false;
  for (;;) {
    if (table.Available().empty()) {
      if (table.AtEnd()) return got_line;
      if (before_read) before_read();
      if (const Result<void> filled = table.Fill(); !filled.ok()) return filled.error();
      continue;
    }
    bool ends_line = false;
    std::string_view piece = table.TakePiece(ends_line);
    if (ends_line) piece.remove_suffix(1);
    const size_t size = value.size();
    AppendWithoutReturns(value, piece);
    // Once its returns are dropped, a last line that held nothing else is no line at all.
    got_line = got_line || ends_line || value.size() > size;
    if (ends_line) return got_line;
  }
}

Result<void> SkipByteOrderMark(LineReader& table) {
  while (table.Available().size() < kByteOrderMark.size() && !table.AtEnd() &&
         table.Available() == kByteOrderMark.substr(0, table.Available().size())) {
    if (const Result<void> filled = table.Fill(); !filled.ok()) return filled;
  }
  if (table.Available().starts_with(kByteOrderMark)) table.Consume(kByteOrderMark.size());
  return {};
}

}  // namespace seriesgen
