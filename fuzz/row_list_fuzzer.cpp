// Reads arbitrary bytes as the values of --rows and --shard, and checks the selection against a
// plain one: the items as written, each looked at in turn. A value must be accepted exactly where
// the plain rules accept it, and the selection must then take the numbers, the last number and
// the next number at or after each that the plain items take.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "fuzz_check.h"
#include "rows/row_selection.h"

namespace {

using seriesgen::RowSelection;
using seriesgen::fuzzing::Require;

constexpr long long kLargest = 1'000'000'000'000'000'000;
constexpr long long kNoEnd = RowSelection::kNoEnd;
constexpr std::string_view kAlphabet = "0123456789,-\n/1-,";

// An item of --rows as written: first to last, last kNoEnd for a range to the table's end.
struct Item {
  long long first = 0;
  long long last = 0;
};

// A number of digits from 1 to the largest, or nothing.
std::optional<long long> PlainNumber(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  long long number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    if (number > (kLargest - (c - '0')) / 10) return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number == 0) return std::nullopt;
  return number;
}

bool PlainList(std::string_view list, std::vector<Item>& items) {
  if (list.empty()) return false;
  std::vector<Item> read;
  for (const std::string_view item : seriesgen::SplitAtEvery(list, ',')) {
    const size_t dash = item.find('-');
    const std::optional<long long> first = PlainNumber(item.substr(0, dash));
    if (!first) return false;
    if (dash == std::string_view::npos) {
      read.push_back({*first, *first});
      continue;
    }
    const std::string_view rest = item.substr(dash + 1);
    if (rest.empty()) {
      read.push_back({*first, kNoEnd});
      continue;
    }
    const std::optional<long long> last = PlainNumber(rest);
    if (!last || *last < *first) return false;
    read.push_back({*first, *last});
  }
  items.insert(items.end(), read.begin(), read.end());
  return true;
}

// K/N, or nothing: N from 1 to the largest, K from 1 to N.
bool PlainShard(std::string_view text, long long& k, long long& n) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  const std::optional<long long> shard = PlainNumber(text.substr(0, slash));
  const std::optional<long long> shards = PlainNumber(text.substr(slash + 1));
  if (!shard || !shards || *shard > *shards) return false;
  k = *shard;
  n = *shards;
  return true;
}

struct Plain {
  std::vector<Item> items;
  long long k = 0;
  long long n = 0;

  bool InShard(long long number) const { return n == 0 || (number - 1) % n == k - 1; }
  bool InItems(long long number) const {
    if (items.empty()) return true;
    return std::any_of(items.begin(), items.end(), [&](const Item& item) {
      return item.first <= number && (item.last == kNoEnd || number <= item.last);
    });
  }
  bool Selects(long long number) const { return InShard(number) && InItems(number); }
  // The first number of the shard at or after number.
  long long ShardFrom(long long number) const {
    if (n == 0) return number;
    long long next = number - (number - 1) % n + (k - 1);
    return next < number ? next + n : next;
  }
  long long NextSelected(long long number) const {
    if (items.empty()) return ShardFrom(number);
    long long next = kNoEnd;
    for (const Item& item : items) {
      const long long candidate = ShardFrom(std::max(number, item.first));
      const bool within = item.last == kNoEnd ? candidate <= kLargest : candidate <= item.last;
      if (within && (next == kNoEnd || candidate < next)) next = candidate;
    }
    return next;
  }
  long long Last() const {
    long long last = items.empty() ? kNoEnd : 0;
    for (const Item& item : items) {
      last = item.last == kNoEnd || last == kNoEnd ? kNoEnd : std::max(last, item.last);
    }
    return last;
  }
};

// The numbers where a selection may change: the ends of the items, the numbers beside them, and
// a few from the input.
std::vector<long long> Probes(const Plain& plain, const uint8_t* data, size_t size) {
  std::vector<long long> probes = {1, 2, 3, kLargest - 1, kLargest};
  for (const Item& item : plain.items) {
    for (const long long end : {item.first, item.last}) {
      if (end == kNoEnd) continue;
      for (long long d = -2; d <= 2; ++d) {
        if (end + d >= 1 && end + d <= kLargest) probes.push_back(end + d);
      }
    }
  }
  for (size_t i = 0; i < size && i < 16; ++i) probes.push_back(1 + data[i]);
  return probes;
}

}  // namespace

// The first byte says whether the input is cut down to the bytes the values are made of. Then
// come values, each ended by a line feed: one with a "/" is given to --shard, any other to
// --rows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string text(seriesgen::fuzzing::Rest(data, size, 1));
  if ((data[0] & 1) != 0) text = seriesgen::fuzzing::InAlphabet(text, kAlphabet);
  RowSelection selection;
  Plain plain;
  for (const std::string_view value : seriesgen::SplitAtEvery(text, '\n')) {
    if (value.find('/') != std::string_view::npos) {
      const bool first = plain.n == 0;
      const bool good = first && PlainShard(value, plain.k, plain.n);
      Require(seriesgen::ReadShard(value, selection).ok() == good,
              "--shard is accepted where the plain rule accepts it");
      continue;
    }
    const bool good = PlainList(value, plain.items);
    Require(seriesgen::ReadRowList(value, selection).ok() == good,
            "--rows is accepted where the plain rule accepts it");
  }
  Require(selection.All() == (plain.items.empty() && plain.n == 0), "all rows where no selection");
  Require(selection.Last() == plain.Last(), "the last number selected");
  for (const long long number : Probes(plain, data, size)) {
    Require(selection.Selects(number) == plain.Selects(number), "a number is selected");
    Require(selection.NextSelected(number) == plain.NextSelected(number),
            "the next number selected");
  }
  return 0;
}
