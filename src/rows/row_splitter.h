// Splits the lines of a table of columns into fields, and checks the names those fields go to:
// the column names of the table's header and the placeholders given on the command line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "rows/row.h"
#include "rows/separator.h"

namespace seriesgen {

// The separator that a value of -d names: one byte, the word "tab" for a tab, or a single space
// for blanks mode. Refuses an empty value, one longer than a byte, and the three bytes that can
// never separate fields: a double quote, which opens a quoted field, a line feed, which ends the
// line, and a carriage return, which is dropped before the line is split.
Parsed<Separator> ParseSeparator(std::string_view text);

// The separator of a table whose header is header_line: a tab if the line holds one, else a
// comma if it holds one, else a semicolon if it holds one, else blanks mode.
Separator DetectSeparator(std::string_view header_line);

// Splits line, whose line feed and carriage returns are already gone, into fields. With one
// byte, the fields are what lies between the separators, blanks included: "" is one empty field
// and "a," two. In blanks mode, fields are separated by runs of spaces and tabs and the blanks
// at the line's ends are ignored, so a line of only blanks has no field. A field that starts
// with a double quote is quoted: it ends at the next double quote that is not doubled, may hold
// the separator, blanks and doubled quotes (each one quote of the field), and must be followed
// by a separator or the line's end, never by other text. A quote further into a field is an
// ordinary byte. The strings already in fields are reused, so that rows of the same number of
// fields allocate nothing once the strings are long enough. A line that cannot be split is
// refused with kUnclosedQuote or kTextAfterQuote, and fields then holds nothing of use.
Result<void, RowFault> SplitRow(std::string_view line, const Separator& sep,
                                std::vector<std::string>& fields);

// A comment line starts with ';' or '#', in blanks mode after any blanks. When the separator is
// one of the two, only the other starts a comment, as a row may begin with an empty field.
bool IsColumnComment(std::string_view line, const Separator& sep);

// An empty line, and in blanks mode a line of only blanks, holds no row. With one byte for the
// separator, a line of only blanks is a row, as its blanks are a field's bytes.
bool IsEmptyRow(std::string_view line, const Separator& sep);

// The column names of the header line, split as a row is. A header that starts with '#' (in
// blanks mode after any blanks), as numpy writes one, has that mark and the blanks after it
// dropped first, except where '#' is the separator. An empty name is a column that fills no
// placeholder.
Result<void, RowFault> HeaderFields(std::string_view line, const Separator& sep,
                                    std::vector<std::string>& names);

// The first name in names that repeats an earlier one, empty names aside; nullptr when there is
// none.
const std::string* RepeatedName(const std::vector<std::string>& names);

// Splits a comma-separated list of placeholders, as given on the command line, into names.
// Refuses an empty name (also an empty list or a comma at either end) and a name given twice.
Parsed<std::vector<std::string>> ParsePlaceholderList(std::string_view text);

// Appends value as a field of a row that SplitRow, with sep, reads back as value: quoted as
// AppendCsvField quotes, and also where the line would otherwise be read as a comment (first:
// the row's first field) or, in blanks mode, as no field or several. A carriage return or a line
// feed cannot be read back, as the table is read a line at a time without its returns.
void AppendRowField(std::string& line, std::string_view value, const Separator& sep, bool first);

}  // namespace seriesgen
