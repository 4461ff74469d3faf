// The number in an output's name, written and read back.
#include "naming/output_number.h"

#include <charconv>
#include <limits>

#include "base/text.h"

namespace seriesgen {

// Without printf's parsing of a format, which was the most of what naming a file cost.
void AppendNumber(std::string& text, int width, long long number) {
  char digits[24];
  const char* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  const size_t count = static_cast<size_t>(end - digits);
  if (count < static_cast<size_t>(width)) text.append(static_cast<size_t>(width) - count, '0');
  text.append(digits, count);
}

std::optional<long long> NumberBetween(std::string_view name, std::string_view prefix,
                                       std::string_view suffix, int width) {
  if (!name.starts_with(prefix) || !name.ends_with(suffix) ||
      name.size() <= prefix.size() + suffix.size()) {
    return std::nullopt;
  }
  const std::string_view digits =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const Result<long long, NumberFault> number =
      ReadWholeNumber(digits, 1, std::numeric_limits<long long>::max());
  if (!number.ok()) return std::nullopt;
  std::string padded;
  AppendNumber(padded, width, *number);
  if (padded != digits) return std::nullopt;
  return *number;
}

}  // namespace seriesgen
