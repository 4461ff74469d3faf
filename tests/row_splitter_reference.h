// The splitting of a table line done plainly, one byte at a time by a small state machine, and a
// check in the form of a libFuzzer target that SplitRow agrees with it. The test and the fuzz
// target both use the check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rows/row_splitter.h"

namespace seriesgen::testing {

struct SplitResult {
  std::optional<RowFault::Kind> fault;  // none when the line is split
  std::vector<std::string> fields;      // only when it is
  bool operator==(const SplitResult&) const = default;
};

inline SplitResult ReferenceSplit(std::string_view line, const Separator& sep) {
  enum class State {
    kBetween,     // blanks mode: outside any field
    kFieldStart,  // at the first byte of a field, which is already in fields
    kUnquoted,
    kQuoted,
    kQuoteInQuoted,  // just after a quote inside a quoted field: doubled, or the closing one
  };
  SplitResult result;
  std::vector<std::string>& fields = result.fields;
  State state = State::kBetween;
  if (!sep.blanks) {
    fields.emplace_back();
    state = State::kFieldStart;
  }
  for (char c : line) {
    const bool is_separator = sep.blanks ? (c == ' ' || c == '\t') : c == sep.byte;
    switch (state) {
      case State::kBetween:
        if (is_separator) break;
        fields.emplace_back();
        [[fallthrough]];
      case State::kFieldStart:
        if (c == '"') {
          state = State::kQuoted;
        } else if (is_separator) {
          fields.emplace_back();
        } else {
          fields.back() += c;
          state = State::kUnquoted;
        }
        break;
      case State::kUnquoted:
        if (!is_separator) {
          fields.back() += c;
        } else if (sep.blanks) {
          state = State::kBetween;
        } else {
          fields.emplace_back();
          state = State::kFieldStart;
        }
        break;
      case State::kQuoted:
        if (c == '"') {
          state = State::kQuoteInQuoted;
        } else {
          fields.back() += c;
        }
        break;
      case State::kQuoteInQuoted:
        if (c == '"') {
          fields.back() += c;
          state = State::kQuoted;
        } else if (!is_separator) {
          return {RowFault::Kind::kTextAfterQuote, {}};
        } else if (sep.blanks) {
          state = State::kBetween;
        } else {
          fields.emplace_back();
          state = State::kFieldStart;
        }
        break;
    }
  }
  if (state == State::kQuoted) return {RowFault::Kind::kUnclosedQuote, {}};
  return result;
}

// The first byte names the separator as the value of -d would; the rest is the line. fields
// starts with stale strings, more of them than most lines have, so that a string reused or left
// over shows. False when SplitRow and the reference differ.
inline bool SplitAgreesWithReference(const uint8_t* data, size_t size) {
  if (size == 0) return true;
  const Parsed<Separator> sep =
      ParseSeparator(std::string_view(reinterpret_cast<const char*>(data), 1));
  if (!sep.ok()) return true;
  const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> fields(4, "stale");
  const Result<void, RowFault> split = SplitRow(line, *sep, fields);
  const SplitResult result =
      split.ok() ? SplitResult{std::nullopt, fields} : SplitResult{split.error().kind, {}};
  return result == ReferenceSplit(line, *sep);
}

}  // namespace seriesgen::testing
