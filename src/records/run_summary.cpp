// The counts of the run and the rows that failed.
#include "records/run_summary.h"

#include <algorithm>
#include <utility>

namespace seriesgen {

namespace {

constexpr size_t kFirstCapacity = 16;

}  // namespace

std::string_view NumberText(long long number, char (&digits)[24]) {
  size_t at = sizeof digits;
  // In unsigned arithmetic, so that the most negative number has its digits too.
  unsigned long long rest = number < 0 ? 0ULL - static_cast<unsigned long long>(number)
                                       : static_cast<unsigned long long>(number);
  do {
    digits[--at] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (number < 0) digits[--at] = '-';
  return {digits + at, sizeof digits - at};
}

// A row next to the last range extends it; any other starts a range, in an array that has room,
// made anew at twice the size where the last has none. The new array is filled before a handler
// can see it, and the count grows only once the range is in place.
void FailedRows::Add(long long row) {
  const size_t count = count_;
  Range* ranges = ranges_;
  if (count > 0 && ranges[count - 1].last == row - 1) {
    ranges[count - 1].last = row;
    return;
  }
  if (count == capacity_) {
    capacity_ = std::max(kFirstCapacity, 2 * capacity_);
    std::unique_ptr<Range[]> grown(new Range[capacity_]);
    for (size_t i = 0; i < count; ++i) {
      grown[i].first = ranges[i].first.load();
      grown[i].last = ranges[i].last.load();
    }
    ranges = grown.get();
    arrays_.push_back(std::move(grown));
    ranges_ = ranges;
  }
  ranges[count].first = row;
  ranges[count].last = row;
  count_ = count + 1;
}

}  // namespace seriesgen
