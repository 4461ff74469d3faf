// Table lines split into fields, comment and header lines told apart, and the names of columns
// and placeholders checked.
#include "rows/row_splitter.h"

#include <algorithm>
#include <unordered_set>

#include "base/text.h"

namespace seriesgen {

namespace {

// Cuts a table line into fields and applies the same separator rules to comment lines, header
// lines and fields written back. Each function takes a Separator and branches on its blanks flag:
// blanks mode trims leading blanks and treats a run of them as one gap, while a single byte keeps
// every blank and every empty field. HeaderFields ends in SplitRow, so names and values are cut
// alike, and AppendRowField quotes whatever SplitRow or IsColumnComment would otherwise read
// differently.
constexpr std::string_view kBlanks = " \t";
constexpr Separator kBlanksMode{' ', true};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool SeparatesFields(char c, const Separator& sep) {
  return sep.blanks ? IsBlank(c) : c == sep.byte;
}

std::string_view WithoutLeadingBlanks(std::string_view text) {
  // On a line of only blanks the search gives npos, which min turns into the whole size, so the
  // result is empty.
  text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
  return text;
}

// The next field of fields, emptied: a string already there when there is one, so that its
// memory is used again.
std::string& NextField(std::vector<std::string>& fields, size_t& count) {
  // Strings past count are left from an earlier row. Growing the vector may move its strings, so a
  // reference from an earlier call must not be kept.
  if (count == fields.size()) fields.emplace_back();
  std::string& field = fields[count++];
  field.clear();
  return field;
}

size_t UnquotedLength(std::string_view rest, const Separator& sep) {
  const size_t end = sep.blanks ? rest.find_first_of(kBlanks) : rest.find(sep.byte);
  return std::min(end, rest.size());
}

// Moves rest, which is empty or starts with a separator, past that separator, and tells whether
// another field follows. After a single byte one always does, an empty one at the line's end.
bool SkipSeparator(std::string_view& rest, const Separator& sep) {
  if (sep.blanks) {
    rest = WithoutLeadingBlanks(rest);
    return !rest.empty();
  }
  if (rest.empty()) return false;
  rest.remove_prefix(1);
  return true;
}

}  // namespace

Parsed<Separator> ParseSeparator(std::string_view text) {
  if (text == "tab") return Separator{'\t', false};
  if (text.size() != 1 || text == "\"" || text == "\n" || text == "\r") {
    return std::string("it must be one character, or tab, and no quote or line end");
  }
  // A space never becomes a one-byte separator: it selects blanks mode, where tabs separate too.
  if (text == " ") return kBlanksMode;
  return Separator{text[0], false};
}

Separator DetectSeparator(std::string_view header_line) {
  for (char byte : {'\t', ',', ';'}) {
    if (header_line.find(byte) != std::string_view::npos) return Separator{byte, false};
  }
  return kBlanksMode;
}

Result<void, RowFault> SplitRow(std::string_view line, const Separator& sep,
                                std::vector<std::string>& fields) {
  size_t count = 0;
  if (sep.blanks) line = WithoutLeadingBlanks(line);
  // An empty line still has one empty field with a single byte, but none in blanks mode.
  bool more = !sep.blanks || !line.empty();
  while (more) {
    std::string& field = NextField(fields, count);
    if (line.starts_with('"')) {
      line.remove_prefix(1);
      if (!TakeQuoted(line, field)) return RowFault{.kind = RowFault::Kind::kUnclosedQuote};
      if (!line.empty() && !SeparatesFields(line[0], sep)) {
        return RowFault{.kind = RowFault::Kind::kTextAfterQuote};
      }
    } else {
      const size_t size = UnquotedLength(line, sep);
      field.assign(line.substr(0, size));
      line.remove_prefix(size);
    }
    // With a comma, "a," gives "a", then the comma is skipped and true returned with nothing left,
    // so one more pass adds the empty last field.
    more = SkipSeparator(line, sep);
  }
  // Drops the strings that a longer earlier row left behind, as callers compare the size with the
  // number of columns.
  fields.resize(count);
  return {};
}

bool IsColumnComment(std::string_view line, const Separator& sep) {
  if (sep.blanks) line = WithoutLeadingBlanks(line);
  if (line.empty() || (line[0] != ';' && line[0] != '#')) return false;
  return sep.blanks || line[0] != sep.byte;
}

bool IsEmptyRow(std::string_view line, const Separator& sep) {
  return (sep.blanks ? WithoutLeadingBlanks(line) : line).empty();
}

Result<void, RowFault> HeaderFields(std::string_view line, const Separator& sep,
                                    std::vector<std::string>& names) {
  if (sep.blanks) line = WithoutLeadingBlanks(line);
  if (line.starts_with('#') && (sep.blanks || sep.byte != '#')) {
    line = WithoutLeadingBlanks(line.substr(1));
  }
  return SplitRow(line, sep, names);
}

const std::string* RepeatedName(const std::vector<std::string>& names) {
  // The views point into names, which must stay unchanged while seen is in use.
  std::unordered_set<std::string_view> seen;
  for (const std::string& name : names) {
    if (!name.empty() && !seen.insert(name).second) return &name;
  }
  return nullptr;
}

Parsed<std::vector<std::string>> ParsePlaceholderList(std::string_view text) {
  std::vector<std::string> names;
  for (const std::string_view name : SplitAtEvery(text, ',')) {
    if (name.empty()) return std::string("a placeholder is empty");
    names.emplace_back(name);
  }
  if (RepeatedName(names)) return std::string("a placeholder is given twice");
  return names;
}

void AppendRowField(std::string& line, std::string_view value, const Separator& sep, bool first) {
  const bool comment = first && (value.starts_with(';') || value.starts_with('#'));
  // Unquoted, an empty value would vanish into the blanks around it, and "a b" would come back as
  // two fields.
  const bool blank = sep.blanks && (value.empty() || value.find_first_of(" \t") != value.npos);
  const bool separator = !sep.blanks && value.find(sep.byte) != value.npos;
  if (comment || blank || separator) {
    AppendQuoted(line, value);
  } else {
    AppendCsvField(line, value);
  }
}

}  // namespace seriesgen
