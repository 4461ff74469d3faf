// Text helpers that several layers share: splitting at a byte, double-quoted text read and
// written as CSV quotes it, whole numbers read, and the byte-order mark.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace seriesgen {

// Splits text at every byte that is separator, with no quoting: n separators give n + 1 pieces,
// empty ones too.
std::vector<std::string_view> SplitAtEvery(std::string_view text, char separator);

// Takes the rest of a quoted field, whose opening quote is gone, from the start of rest into
// field, and leaves rest after its closing quote: a doubled quote is one quote of the field.
// False when rest ends before that quote.
bool TakeQuoted(std::string_view& rest, std::string& field);

// Appends value to line in double quotes, its quotes doubled.
void AppendQuoted(std::string& line, std::string_view value);

// The UTF-8 byte-order mark, with which editors on Windows start a file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What keeps a text from being a whole number within its bounds.
enum class NumberFault {
  kEmpty,      // the text is empty
  kNotDigits,  // it holds something other than the digits 0 to 9: a sign, a blank, a point
  kBelow,      // below the least it may be
  kAbove,      // above the most it may be, or too large to be held at all
};

// Reads text as a whole number from min to max: decimal digits only, leading zeros allowed; or
// refuses it with the fault that keeps it from being one.
Result<long long, NumberFault> ReadWholeNumber(std::string_view text, long long min, long long max);

// Appends value to a line of comma-separated fields, quoted as RFC 4180 quotes it where it holds
// a comma, a double quote, a carriage return or a line feed (its quotes doubled), and as it is
// otherwise.
void AppendCsvField(std::string& line, std::string_view value);

}  // namespace seriesgen
