// The number in an output's name: written with at least a width of digits, and read back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace seriesgen {

// Appends the number with at least width digits, padded with zeros in front.
void AppendNumber(std::string& text, int width, long long number);

// The number that name holds between prefix and suffix, if it holds one as AppendNumber writes
// it with width.
std::optional<long long> NumberBetween(std::string_view name, std::string_view prefix,
                                       std::string_view suffix, int width);

}  // namespace seriesgen
