// Reads --rows and --shard, and tells which numbers they select.
#include "rows/row_selection.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"

namespace seriesgen {

namespace {

// A row number as written: digits only, from 1. The largest a run can reach is far below the
// limit.
constexpr long long kLargest = 1'000'000'000'000'000'000;

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ReadNumber(std::string_view text, long long& number) {
  if (text.empty()) return "a number is missing";
  if (!AllDigits(text)) return "it may hold only digits, commas and dashes";
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number > kLargest) {
    return "the number " + std::string(text) + " is too large";
  }
  if (number == 0) return "rows are counted from 1";
  return {};
}

// Reads one item of the list, a number or a range, into range.
std::string ReadItem(std::string_view item, std::pair<long long, long long>& range) {
  const size_t dash = item.find('-');
  if (dash == std::string_view::npos) {
    const std::string wrong = ReadNumber(item, range.first);
    range.second = range.first;
    return wrong;
  }
  if (item.find('-', dash + 1) != std::string_view::npos) {
    return "the item " + std::string(item) + " is no number and no range";
  }
  if (std::string wrong = ReadNumber(item.substr(0, dash), range.first); !wrong.empty()) {
    return wrong;
  }
  const std::string_view last = item.substr(dash + 1);
  if (last.empty()) {
    range.second = RowSelection::kNoEnd;
    return {};
  }
  if (std::string wrong = ReadNumber(last, range.second); !wrong.empty()) return wrong;
  if (range.second < range.first) {
    return "the range " + std::string(item) + " runs backwards";
  }
  return {};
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

std::string ReadRowList(std::string_view list, RowSelection& selection) {
  if (list.empty()) return "it must not be empty";
  // A second --rows adds its rows to the first's.
  std::vector<std::pair<long long, long long>> ranges = selection.ranges;
  for (const std::string_view item : SplitAtEvery(list, ',')) {
    if (item.empty()) return "it holds an empty item";
    std::pair<long long, long long> range;
    if (std::string wrong = ReadItem(item, range); !wrong.empty()) return wrong;
    ranges.push_back(range);
  }
  JoinRanges(ranges);
  selection.ranges = std::move(ranges);
  AddShown(selection, "--rows", list);
  return {};
}

std::string ReadShard(std::string_view text, RowSelection& selection) {
  const size_t slash = text.find('/');
  if (selection.shards != 0) return "--shard is given twice";
  if (slash == std::string_view::npos) return "it must be K/N, shard K of N";
  long long k = 0;
  long long n = 0;
  const std::string_view k_text = text.substr(0, slash);
  const std::string_view n_text = text.substr(slash + 1);
  for (const std::string_view part : {k_text, n_text}) {
    if (part.empty() || !AllDigits(part)) return "it must be K/N, shard K of N, two numbers";
  }
  const auto k_read = std::from_chars(k_text.data(), k_text.data() + k_text.size(), k);
  const auto n_read = std::from_chars(n_text.data(), n_text.data() + n_text.size(), n);
  if (k_read.ec != std::errc() || n_read.ec != std::errc() || n > kLargest) {
    return "a number is too large";
  }
  if (n == 0) return "N must be at least 1";
  if (k == 0) return "K counts from 1, so it is 1 to " + std::string(n_text);
  if (k > n) return "K must be from 1 to N, " + std::string(n_text);
  selection.shard = k;
  selection.shards = n;
  AddShown(selection, "--shard", text);
  return {};
}

}  // namespace seriesgen
