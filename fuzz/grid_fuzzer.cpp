// Feeds arbitrary VALUES of -g and -z to the grid's reader and checks it against a plain reading
// of the rules, done here byte by byte: whether it refuses, how many values it gives, and each
// value. A grid that is read is also printed as --print-table prints it and read back as -H reads
// a table, which must give the same rows. Stops at the first difference.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rows/grid.h"
#include "rows/grid_rows.h"
#include "rows/table_rows.h"
#include "stream_check.h"

namespace {

void Check(bool same, const char* what, std::string_view text) {
  if (same) return;
  std::fprintf(stderr, "grid VALUES '%.*s': %s differs from the plain rule\n",
               static_cast<int>(text.size()), text.data(), what);
  std::abort();
}

constexpr long long kMostValues = 1'000'000'000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number of a range: an optional sign, digits, and optional decimals, 18 digits at most.
struct RangeNumber {
  __int128 units = 0;  // the number times 10^decimals
  int decimals = 0;
  int whole = 0;
};

std::optional<RangeNumber> ReadRangeNumber(std::string_view text) {
  RangeNumber number;
  bool negative = false;
  size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const size_t whole = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  number.whole = static_cast<int>(std::min<size_t>(at - whole, 100));
  if (number.whole == 0) return std::nullopt;
  std::string digits(text.substr(whole, at - whole));
  if (at < text.size() && text[at] == '.') {
    const size_t decimals = ++at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    number.decimals = static_cast<int>(std::min<size_t>(at - decimals, 100));
    if (number.decimals == 0) return std::nullopt;
    digits += text.substr(decimals, at - decimals);
  }
  if (at != text.size() || digits.size() > 18) return std::nullopt;
  for (const char c : digits) number.units = number.units * 10 + (c - '0');
  if (negative) number.units = -number.units;
  return number;
}

__int128 Power(int exponent) {
  __int128 power = 1;
  while (exponent-- > 0) power *= 10;
  return power;
}

// A number of a spacing as written: its sign, the digits of its mantissa without the point, and
// the power of ten that they are divided by.
struct SpacingNumber {
  double value = 0;
  bool negative = false;
  std::string digits;
  long long scale = 0;
};

// An optional minus, digits with at most one point and at least one digit, and an optional
// exponent: what C writes, read as strtod reads it in the C locale, finite and not a nonzero
// number that rounds to zero.
std::optional<SpacingNumber> ReadSpacingNumber(std::string_view text) {
  SpacingNumber number;
  size_t at = 0;
  if (at < text.size() && text[at] == '-') {
    number.negative = true;
    ++at;
  }
  bool point = false;
  for (; at < text.size(); ++at) {
    if (IsDigit(text[at])) {
      number.digits += text[at];
      if (point) ++number.scale;
    } else if (text[at] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (number.digits.empty()) return std::nullopt;
  if (at < text.size()) {
    if (text[at] != 'e' && text[at] != 'E') return std::nullopt;
    ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at == text.size()) return std::nullopt;
    long long exponent = 0;
    for (; at < text.size(); ++at) {
      if (!IsDigit(text[at])) return std::nullopt;
      if (exponent < 1'000'000) exponent = exponent * 10 + (text[at] - '0');
    }
    number.scale += negative ? exponent : -exponent;
  }
  const std::string copy(text);
  number.value = std::strtod(copy.c_str(), nullptr);
  const bool zero = number.digits.find_first_not_of('0') == std::string::npos;
  if (!std::isfinite(number.value) || (number.value == 0 && !zero)) return std::nullopt;
  return number;
}

std::optional<long long> ReadCount(std::string_view text) {
  size_t at = text.starts_with('-') ? 1 : 0;
  if (at == text.size()) return std::nullopt;
  long long count = 0;
  for (; at < text.size(); ++at) {
    if (!IsDigit(text[at])) return std::nullopt;
    count = count * 10 + (text[at] - '0');
    if (count > kMostValues) return std::nullopt;
  }
  if (text.starts_with('-') || count < 2) return std::nullopt;
  return count;
}

// digits, a decimal integer, times factor.
std::string Times(const std::string& digits, long long factor) {
  std::string product(digits.size() + 20, '0');
  for (size_t i = 0; i < digits.size(); ++i) {
    long long carry = (digits[digits.size() - 1 - i] - '0') * factor;
    for (size_t k = i; carry != 0; ++k) {
      carry += product[product.size() - 1 - k] - '0';
      product[product.size() - 1 - k] = static_cast<char>('0' + carry % 10);
      carry /= 10;
    }
  }
  return product;
}

std::string WithoutLeadingZeros(const std::string& digits) {
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "" : digits.substr(first);
}

// Whether A * j + B * i is zero in exact decimal arithmetic.
bool SumIsZero(const SpacingNumber& a, long long j, const SpacingNumber& b, long long i) {
  std::string a_times = WithoutLeadingZeros(Times(a.digits, j));
  std::string b_times = WithoutLeadingZeros(Times(b.digits, i));
  if (a_times.empty() || b_times.empty()) return a_times.empty() && b_times.empty();
  // Both as integers in units of 10^-scale, the larger scale of the two.
  a_times.append(static_cast<size_t>(std::max(a.scale, b.scale) - a.scale), '0');
  b_times.append(static_cast<size_t>(std::max(a.scale, b.scale) - b.scale), '0');
  return a.negative != b.negative && a_times == b_times;
}

struct Item {
  enum class Kind { kValue, kRange, kLinear, kLogarithmic } kind = Kind::kValue;
  std::string value;
  // A range: its first value and step in units of 10^-finest, written with decimals of them.
  __int128 first = 0;
  __int128 step = 0;
  int finest = 0;
  int decimals = 0;
  // A spacing.
  SpacingNumber a;
  SpacingNumber b;
  long long count = 1;

  std::string ValueAt(long long i) const {
    if (kind == Kind::kValue) return value;
    if (kind == Kind::kRange) return RangeValue(first + i * step);
    double number = 0;
    const double fraction = static_cast<double>(i) / static_cast<double>(count - 1);
    if (i == 0) {
      number = a.value;
    } else if (i == count - 1) {
      number = b.value;
    } else if (kind == Kind::kLogarithmic) {
      number = std::exp(std::log(a.value) + (std::log(b.value) - std::log(a.value)) * fraction);
      // A logarithmic spacing never holds 0: no value of the grid's can be this.
      if (number == 0) return "(0 of a logarithmic spacing)";
    } else if (!SumIsZero(a, count - 1 - i, b, i)) {
      number = a.value * (1 - fraction) + b.value * fraction;
    }
    if (number == 0) return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", number);
    return text;
  }

  std::string RangeValue(__int128 units) const {
    units /= Power(finest - decimals);
    std::string digits;
    for (__int128 rest = units < 0 ? -units : units; rest != 0 || digits.size() <= size_t(decimals);
         rest /= 10) {
      digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
    }
    if (decimals > 0) digits.insert(digits.end() - decimals, '.');
    return (units < 0 ? "-" : "") + digits;
  }
};

// The pieces between the bytes that are separator.
std::vector<std::string_view> Pieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t from = 0;
  for (size_t at = 0; at <= text.size(); ++at) {
    if (at == text.size() || text[at] == separator) {
      pieces.push_back(text.substr(from, at - from));
      from = at + 1;
    }
  }
  return pieces;
}

std::optional<Item> ReadRangeItem(std::string_view text) {
  const std::vector<std::string_view> parts = Pieces(text, ':');
  if (parts.size() != 3) return std::nullopt;
  const std::optional<RangeNumber> start = ReadRangeNumber(parts[0]);
  const std::optional<RangeNumber> stop = ReadRangeNumber(parts[1]);
  const std::optional<RangeNumber> step = ReadRangeNumber(parts[2]);
  if (!start || !stop || !step) return std::nullopt;
  Item item;
  item.kind = Item::Kind::kRange;
  item.finest = std::max({start->decimals, stop->decimals, step->decimals});
  item.decimals = std::max(start->decimals, step->decimals);
  for (const RangeNumber& number : {*start, *stop, *step}) {
    if (number.whole + item.finest > 18) return std::nullopt;
  }
  item.first = start->units * Power(item.finest - start->decimals);
  const __int128 last = stop->units * Power(item.finest - stop->decimals);
  item.step = step->units * Power(item.finest - step->decimals);
  if (item.step == 0) return std::nullopt;
  if (last != item.first && (last > item.first) != (item.step > 0)) return std::nullopt;
  const __int128 count = (last - item.first) / item.step + 1;
  if (count > kMostValues) return std::nullopt;
  item.count = static_cast<long long>(count);
  return item;
}

std::optional<Item> ReadSpacingItem(std::string_view text) {
  const std::vector<std::string_view> parts = Pieces(text.substr(4, text.size() - 5), ',');
  if (parts.size() != 3) return std::nullopt;
  const std::optional<SpacingNumber> a = ReadSpacingNumber(parts[0]);
  const std::optional<SpacingNumber> b = ReadSpacingNumber(parts[1]);
  const std::optional<long long> count = ReadCount(parts[2]);
  if (!a || !b || !count) return std::nullopt;
  Item item;
  item.kind = text.starts_with("lin(") ? Item::Kind::kLinear : Item::Kind::kLogarithmic;
  if (item.kind == Item::Kind::kLogarithmic && (a->value <= 0 || b->value <= 0)) {
    return std::nullopt;
  }
  item.a = *a;
  item.b = *b;
  item.count = *count;
  return item;
}

// The items of text, or nothing when it is refused: items separated by commas; a quoted value
// from a quote at an item's start to the closing quote, quotes doubled inside; a spacing from
// lin( or log( to its matching parenthesis; otherwise what runs to the next comma, a range when
// it holds two colons or more.
std::optional<std::vector<Item>> ReadItems(std::string_view text) {
  std::vector<Item> items;
  long long values = 0;
  size_t at = 0;
  for (;;) {
    Item item;
    if (at < text.size() && text[at] == '"') {
      ++at;
      for (;;) {
        if (at == text.size()) return std::nullopt;
        if (text[at] == '"' && at + 1 < text.size() && text[at + 1] == '"') {
          item.value += '"';
          at += 2;
        } else if (text[at] == '"') {
          ++at;
          break;
        } else {
          item.value += text[at++];
        }
      }
      if (at < text.size() && text[at] != ',') return std::nullopt;
    } else if (text.substr(at, 4) == "lin(" || text.substr(at, 4) == "log(") {
      const size_t start = at;
      at += 3;  // at its '('
      int depth = 0;
      do {
        if (at == text.size()) return std::nullopt;
        if (text[at] == '(') ++depth;
        if (text[at] == ')') --depth;
        ++at;
      } while (depth > 0);
      if (at < text.size() && text[at] != ',') return std::nullopt;
      const std::optional<Item> spacing = ReadSpacingItem(text.substr(start, at - start));
      if (!spacing) return std::nullopt;
      item = *spacing;
    } else {
      const size_t start = at;
      int colons = 0;
      for (; at < text.size() && text[at] != ','; ++at) colons += text[at] == ':';
      item.value = std::string(text.substr(start, at - start));
      if (item.value.empty()) return std::nullopt;
      if (colons >= 2) {
        const std::optional<Item> range = ReadRangeItem(item.value);
        if (!range) return std::nullopt;
        item = *range;
      }
    }
    values += item.count;
    if (values > kMostValues) return std::nullopt;
    items.push_back(item);
    if (at == text.size()) return items;
    ++at;  // the comma
  }
}

// Numbers that follow from a seed.
class Choices {
 public:
  explicit Choices(std::string_view seed) {
    for (const char c : seed) state_ = (state_ ^ static_cast<unsigned char>(c)) * 1099511628211u;
  }
  long long Below(long long bound) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return bound <= 0 ? 0 : static_cast<long long>(state_ % static_cast<uint64_t>(bound));
  }

 private:
  uint64_t state_ = 14695981039346656037u;
};

// The indexes to compare: all of a short list; of a long one its ends, some chosen at random,
// and those beside where each linear spacing crosses zero.
std::vector<long long> IndexesToCompare(const std::vector<Item>& items, long long count,
                                        Choices& choose) {
  std::vector<long long> indexes;
  if (count <= 3000) {
    for (long long i = 0; i < count; ++i) indexes.push_back(i);
    return indexes;
  }
  for (long long i = 0; i < 300; ++i) {
    indexes.push_back(i);
    indexes.push_back(count - 1 - i);
    indexes.push_back(choose.Below(count));
  }
  long long first = 0;
  for (const Item& item : items) {
    if (item.kind == Item::Kind::kLinear) {
      const double a = std::abs(item.a.value);
      const double b = std::abs(item.b.value);
      const double near = static_cast<double>(item.count - 1) * a / (a + b);
      const long long around = std::isfinite(near) ? static_cast<long long>(near) : 0;
      for (long long i = around - 3; i <= around + 3; ++i) {
        if (i >= 0 && i < item.count) indexes.push_back(first + i);
      }
    }
    first += item.count;
  }
  return indexes;
}

std::string ReferenceValue(const std::vector<Item>& items, long long i) {
  for (const Item& item : items) {
    if (i < item.count) return item.ValueAt(i);
    i -= item.count;
  }
  return "(none)";
}

void CheckValues(std::string_view text, Choices& choose) {
  const seriesgen::Parsed<seriesgen::GridValues> read = seriesgen::ReadGridValues(text);
  const std::optional<std::vector<Item>> items = ReadItems(text);
  Check(read.ok() == items.has_value(), "refusal", text);
  if (!items) return;
  const seriesgen::GridValues& values = *read;
  long long count = 0;
  for (const Item& item : *items) count += item.count;
  Check(values.count == count, "count", text);
  std::string value;
  for (const long long i : IndexesToCompare(*items, count, choose)) {
    values.ValueAt(i, value);
    Check(value == ReferenceValue(*items, i), "value", text);
  }
}

// The rows of a grid, as its rows give them.
std::vector<std::vector<std::string>> GridRowsOf(const seriesgen::Grid& grid) {
  seriesgen::GridRows rows(grid, nullptr);
  seriesgen::Row row;
  std::vector<std::vector<std::string>> made;
  static_cast<void>(rows.Next(row));
  while (*rows.Next(row) == seriesgen::TableEvent::kRow) {
    made.emplace_back(row.values.begin(), row.values.end());
  }
  return made;
}

// The rows of a table as -H reads them: the placeholders first, then each row; nothing when a
// header or a row does not fit.
std::optional<std::vector<std::vector<std::string>>> TableRowsOf(const std::string& table) {
  using namespace seriesgen;
  const auto reader = testing::MemoryReader(table, 64, false);
  if (!SkipByteOrderMark(*reader).ok()) return std::nullopt;
  TableOptions settings;
  settings.header = true;
  TableRows rows(settings, *reader, {});
  Row row;
  std::vector<std::vector<std::string>> read;
  for (;;) {
    const Result<TableEvent> event = rows.Next(row);
    if (!event.ok()) return std::nullopt;
    switch (*event) {
      case TableEvent::kLayout:
        read.push_back(rows.layout().placeholders);
        break;
      case TableEvent::kRow:
        read.emplace_back(row.values.begin(), row.values.end());
        break;
      case TableEvent::kBadRow:
      case TableEvent::kBadHeader:
        return std::nullopt;
      case TableEvent::kEnd:
        return read;
    }
  }
}

// A grid of the columns that texts give, printed and read back as a table, gives its own rows.
void CheckPrinted(const std::vector<std::string_view>& texts, bool zipped) {
  using namespace seriesgen;
  Grid grid;
  const char* const names[] = {"X", "Y"};
  for (size_t c = 0; c < texts.size(); ++c) {
    const std::string column = std::string(names[c]) + "=" + std::string(texts[c]);
    if (!AddGridColumn(grid, zipped ? "-z" : "-g", column, zipped).ok()) return;
    // A value that holds a line end cannot stand in a table, and --print-table refuses it.
    for (const std::string& value : grid.columns.back().values.list) {
      if (value.find_first_of("\r\n") != std::string::npos) return;
    }
  }
  if (!FinishGrid(grid).ok() || grid.rows > 3000) return;
  std::string table;
  static_cast<void>(WriteGridTable(
      grid, ComputeOptions{}, [&](std::string_view line) { table.append(line).append("\n"); }));
  std::vector<std::vector<std::string>> expected = GridRowsOf(grid);
  expected.insert(expected.begin(), std::vector<std::string>(names, names + texts.size()));
  Check(TableRowsOf(table) == expected, "table read back", texts[0]);
}

// Pieces of VALUES, so that a few bytes make many forms.
constexpr std::string_view kTokens[] = {"lin(",
                                        "log(",
                                        ")",
                                        "(",
                                        ",",
                                        ",",
                                        ",",
                                        ":",
                                        ":",
                                        ".",
                                        "-",
                                        "+",
                                        "e",
                                        "E",
                                        "\"",
                                        "\"\"",
                                        "0",
                                        "1",
                                        "2",
                                        "3",
                                        "5",
                                        "9",
                                        "00",
                                        " ",
                                        "a",
                                        "#",
                                        ";",
                                        "\t",
                                        "\n",
                                        "\r",
                                        "1e-8",
                                        "1e8",
                                        "0.3",
                                        "-0.7",
                                        "7e-1",
                                        "-3e-1",
                                        "1e-320",
                                        "2.4703282292062328e-324",
                                        "1e308",
                                        "1e309",
                                        "1.7976931348623157e308",
                                        "999999",
                                        "1000",
                                        "1000000000",
                                        "999999999999999999",
                                        "12:00",
                                        "0.000001",
                                        "-1",
                                        "10",
                                        "11",
                                        "4"};

std::string FromTokens(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    text += kTokens[static_cast<unsigned char>(c) % (sizeof kTokens / sizeof kTokens[0])];
  }
  return text;
}

}  // namespace

// The first byte chooses: with its low bit, the rest is read as tokens rather than taken as it
// is; with the next, a 0xFF byte splits it into two columns, which with the third are zipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool tokens = (data[0] & 1) != 0;
  const bool two = (data[0] & 2) != 0;
  const size_t split = two ? rest.find('\xFF') : std::string_view::npos;
  std::vector<std::string> texts;
  for (const std::string_view part :
       {rest.substr(0, split),
        split == std::string_view::npos ? std::string_view() : rest.substr(split + 1)}) {
    texts.push_back(tokens ? FromTokens(part) : std::string(part));
    if (split == std::string_view::npos) break;
  }
  Choices choose(rest);
  for (const std::string& text : texts) CheckValues(text, choose);
  CheckPrinted(std::vector<std::string_view>(texts.begin(), texts.end()), (data[0] & 4) != 0);
  return 0;
}
