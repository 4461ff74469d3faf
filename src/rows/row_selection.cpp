// Reads --rows and --shard, and tells which numbers they select.
#include "rows/row_selection.h"

#include <algorithm>
#include <limits>

#include "base/text.h"

namespace seriesgen {

namespace {

// A row number as written: digits only, from 1. The largest a run can reach is far below the
// limit.
constexpr long long kLargest = 1'000'000'000'000'000'000;

Parsed<long long> ReadRowNumber(std::string_view text) {
  const Result<long long, NumberFault> read = ReadWholeNumber(text, 1, kLargest);
  if (read.ok()) return *read;
  switch (read.error()) {
    case NumberFault::kEmpty:
      return std::string("a number is missing");
    case NumberFault::kNotDigits:
      return std::string("it may hold only digits, commas and dashes");
    case NumberFault::kAbove:
      return "the number " + std::string(text) + " is too large";
    case NumberFault::kBelow:
      break;
  }
  return std::string("rows are counted from 1");
}

// Reads one item of the list, a number or a range.
Parsed<std::pair<long long, long long>> ReadRowRange(std::string_view item) {
  const size_t dash = item.find('-');
  if (dash == std::string_view::npos) {
    const Parsed<long long> number = ReadRowNumber(item);
    if (!number.ok()) return number.error();
    return std::pair(*number, *number);
  }
  if (item.find('-', dash + 1) != std::string_view::npos) {
    return "the item " + std::string(item) + " is no number and no range";
  }
  const Parsed<long long> first = ReadRowNumber(item.substr(0, dash));
  if (!first.ok()) return first.error();
  const std::string_view last_text = item.substr(dash + 1);
  if (last_text.empty()) return std::pair(*first, RowSelection::kNoEnd);
  const Parsed<long long> last = ReadRowNumber(last_text);
  if (!last.ok()) return last.error();
  if (*last < *first) return "the range " + std::string(item) + " runs backwards";
  return std::pair(*first, *last);
}

long long EndOf(const std::pair<long long, long long>& range) {
  return range.second == RowSelection::kNoEnd ? kLargest : range.second;
}

// Sorts the ranges and joins those that overlap or touch, so that a number is found in one. A
// range to the table's end joined with one to the largest number runs to the table's end.
void JoinRanges(std::vector<std::pair<long long, long long>>& ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<long long, long long>> joined;
  for (const auto& range : ranges) {
    if (!joined.empty() && range.first <= EndOf(joined.back()) + 1) {
      if (range.second == RowSelection::kNoEnd || EndOf(range) > EndOf(joined.back())) {
        joined.back().second = range.second;
      }
      continue;
    }
    joined.push_back(range);
  }
  ranges = std::move(joined);
}

void AddShown(RowSelection& selection, std::string_view option, std::string_view value) {
  if (!selection.shown.empty()) selection.shown += ' ';
  selection.shown += std::string(option) + " " + std::string(value);
}

}  // namespace

bool RowSelection::Selects(long long number) const {
  if (shards != 0 && (number - 1) % shards != shard - 1) return false;
  if (ranges.empty()) return true;
  // The last range that starts at or below number is the only one that may hold it.
  const auto after = std::upper_bound(
      ranges.begin(), ranges.end(), number,
      [](long long n, const std::pair<long long, long long>& range) { return n < range.first; });
  return after != ranges.begin() && number <= EndOf(*(after - 1));
}

long long RowSelection::NextSelected(long long number) const {
  // The first number of the shard at or above n.
  const auto in_shard = [&](long long n) {
    return shards == 0 ? n : n + ((shard - 1 - (n - 1) % shards) + shards) % shards;
  };
  if (ranges.empty()) return in_shard(number);
  for (const auto& range : ranges) {
    if (EndOf(range) < number) continue;
    const long long next = in_shard(std::max(number, range.first));
    if (next <= EndOf(range)) return next;
  }
  return kNoEnd;
}

long long RowSelection::Last() const {
  if (ranges.empty()) return kNoEnd;
  return ranges.back().second;
}

Parsed<void> ReadRowList(std::string_view list, RowSelection& selection) {
  if (list.empty()) return std::string("it must not be empty");
  // A second --rows adds its rows to the first's.
  std::vector<std::pair<long long, long long>> ranges = selection.ranges;
  for (const std::string_view item : SplitAtEvery(list, ',')) {
    if (item.empty()) return std::string("it holds an empty item");
    const Parsed<std::pair<long long, long long>> range = ReadRowRange(item);
    if (!range.ok()) return range.error();
    ranges.push_back(*range);
  }
  JoinRanges(ranges);
  selection.ranges = std::move(ranges);
  AddShown(selection, "--rows", list);
  return {};
}

Parsed<void> ReadShard(std::string_view text, RowSelection& selection) {
  const size_t slash = text.find('/');
  if (selection.shards != 0) return std::string("--shard is given twice");
  if (slash == std::string_view::npos) return std::string("it must be K/N, shard K of N");
  const std::string_view n_text = text.substr(slash + 1);
  // K is not bounded by itself: a K above N is told as one.
  const Result<long long, NumberFault> k_read =
      ReadWholeNumber(text.substr(0, slash), 0, std::numeric_limits<long long>::max());
  const Result<long long, NumberFault> n_read = ReadWholeNumber(n_text, 0, kLargest);
  for (const Result<long long, NumberFault>* read : {&k_read, &n_read}) {
    if (!read->ok() &&
        (read->error() == NumberFault::kEmpty || read->error() == NumberFault::kNotDigits)) {
      return std::string("it must be K/N, shard K of N, two numbers");
    }
  }
  if (!k_read.ok() || !n_read.ok()) return std::string("a number is too large");
  const long long k = *k_read;
  const long long n = *n_read;
  if (n == 0) return std::string("N must be at least 1");
  if (k == 0) return "K counts from 1, so it is 1 to " + std::string(n_text);
  if (k > n) return "K must be from 1 to N, " + std::string(n_text);
  selection.shard = k;
  selection.shards = n;
  AddShown(selection, "--shard", text);
  return {};
}

}  // namespace seriesgen
