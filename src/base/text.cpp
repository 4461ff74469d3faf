// Text split at a byte, double-quoted text read and written, and whole numbers read.
#include "base/text.h"

#include <algorithm>
#include <charconv>

namespace seriesgen {

std::vector<std::string_view> SplitAtEvery(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

bool TakeQuoted(std::string_view& rest, std::string& field) {
  for (;;) {
    const size_t quote = rest.find('"');
    if (quote == std::string_view::npos) return false;
    field.append(rest.substr(0, quote));
    rest.remove_prefix(quote + 1);
    if (!rest.starts_with('"')) return true;
    field += '"';
    rest.remove_prefix(1);
  }
}

void AppendQuoted(std::string& line, std::string_view value) {
  line += '"';
  for (char c : value) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

namespace {

bool NeedsCsvQuotes(std::string_view value) {
  return value.find_first_of(",\"\r\n") != std::string_view::npos;
}

}  // namespace

void AppendCsvField(std::string& line, std::string_view value) {
  if (NeedsCsvQuotes(value)) {
    AppendQuoted(line, value);
  } else {
    line.append(value);
  }
}

Result<long long, NumberFault> ReadWholeNumber(std::string_view text, long long min,
                                               long long max) {
  if (text.empty()) return NumberFault::kEmpty;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return NumberFault::kNotDigits;
  }
  // Digits alone fail to be read only by being too many for a long long.
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || value > max) return NumberFault::kAbove;
  if (value < min) return NumberFault::kBelow;
  return value;
}

}  // namespace seriesgen
