// Reads -g and -z, and makes the grid's rows from them.
#include "rows/grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>
#include <utility>

#include "base/text.h"

namespace seriesgen {

namespace {

// A range's numbers are held exactly, as integers in units of 10^-decimals; with at most 18
// digits in all, START + i * STEP never leaves a 64-bit integer within the range.
constexpr int kDigitsMax = 18;

// A decimal number as a range takes it: an optional sign, digits, and optional decimals.
struct Decimal {
  long long units = 0;  // the number times 10^decimals
  int decimals = 0;
  int digits = 0;  // before the point
};

// What keeps a range's number from being read.
std::string NoDecimalReason() {
  return "START, STOP and STEP are decimal numbers, such as -2, 0.25 or 300, of at most " +
         std::to_string(kDigitsMax) + " digits";
}

Parsed<Decimal> ReadDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view decimals =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto all_digits = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!all_digits(whole) || (point != std::string_view::npos && !all_digits(decimals))) {
    return NoDecimalReason();
  }
  if (whole.size() + decimals.size() > kDigitsMax) return NoDecimalReason();
  Decimal number;
  for (const char c : whole) number.units = number.units * 10 + (c - '0');
  for (const char c : decimals) number.units = number.units * 10 + (c - '0');
  if (negative) number.units = -number.units;
  number.decimals = static_cast<int>(decimals.size());
  number.digits = static_cast<int>(whole.size());
  return number;
}

long long PowerOfTen(int exponent) {
  long long power = 1;
  while (exponent-- > 0) power *= 10;
  return power;
}

// START:STOP:STEP: START, START+STEP, ... up to STOP, included when it is reached exactly.
Parsed<GridItem> ReadRange(std::string_view text) {
  GridItem item;
  const std::vector<std::string_view> parts = SplitAtEvery(text, ':');
  if (parts.size() != 3) return std::string("a range is START:STOP:STEP");
  Decimal numbers[3];
  for (size_t i = 0; i < 3; ++i) {
    const Parsed<Decimal> number = ReadDecimal(parts[i]);
    if (!number.ok()) return number.error();
    numbers[i] = *number;
  }
  const Decimal& start = numbers[0];
  const Decimal& stop = numbers[1];
  const Decimal& step = numbers[2];
  // Compared in the finest units of the three, written in the finest of START and STEP.
  const int finest = std::max({start.decimals, stop.decimals, step.decimals});
  for (const Decimal* number : {&start, &stop, &step}) {
    if (number->digits + finest > kDigitsMax) {
      return "its numbers have more than " + std::to_string(kDigitsMax) + " digits together";
    }
  }
  const long long first = start.units * PowerOfTen(finest - start.decimals);
  const long long last = stop.units * PowerOfTen(finest - stop.decimals);
  const long long by = step.units * PowerOfTen(finest - step.decimals);
  if (by == 0) return std::string("its STEP is 0");
  if (first != last && (last - first > 0) != (by > 0))
    return std::string("its STEP moves away from STOP");
  item.kind = GridItem::Kind::kRange;
  item.decimals = std::max(start.decimals, step.decimals);
  const long long written = PowerOfTen(finest - item.decimals);
  item.start = first / written;
  item.step = by / written;
  item.count = (last - first) / by + 1;
  return item;
}

// A number of a spacing as written, held exactly: its significant digits, without leading or
// trailing zeros (none for zero), times 10^exponent.
struct WrittenNumber {
  bool negative = false;
  std::string digits;
  long long exponent = 0;

  // The power of ten of the first digit.
  long long Order() const { return exponent + static_cast<long long>(digits.size()) - 1; }
};

// An exponent beyond any that a double reaches with any number of digits is held at this one.
constexpr long long kExponentHeld = 1'000'000'000'000;

// What keeps a spacing's A or B from being read.
constexpr std::string_view kNoSpacingNumber = "takes two numbers A and B and a count N";

// A number as std::from_chars writes and reads one: an optional minus, digits with at most one
// point and at least one digit, and an optional exponent: e or E, an optional sign, and digits.
Parsed<WrittenNumber> ReadWrittenNumber(std::string_view text) {
  WrittenNumber number;
  size_t at = 0;
  number.negative = text.starts_with('-');
  if (number.negative) ++at;
  bool point = false;
  long long decimals = 0;
  size_t mantissa_digits = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      ++mantissa_digits;
      if (point) ++decimals;
      if (c != '0' || !number.digits.empty()) number.digits += c;
    } else {
      break;
    }
  }
  if (mantissa_digits == 0) return std::string(kNoSpacingNumber);
  long long exponent = 0;
  if (at < text.size()) {
    if (text[at] != 'e' && text[at] != 'E') return std::string(kNoSpacingNumber);
    ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (at == text.size()) return std::string(kNoSpacingNumber);
    for (; at < text.size(); ++at) {
      if (text[at] < '0' || text[at] > '9') return std::string(kNoSpacingNumber);
      exponent = std::min(exponent * 10 + (text[at] - '0'), kExponentHeld);
    }
    if (negative) exponent = -exponent;
  }
  number.exponent = exponent - decimals;
  while (!number.digits.empty() && number.digits.back() == '0') {
    number.digits.pop_back();
    ++number.exponent;
  }
  if (number.digits.empty()) number.exponent = 0;
  return number;
}

// A number of a spacing, correctly rounded, and exactly as written.
struct SpacingNumber {
  double value = 0;
  WrittenNumber written;
};

// Reads a number of a spacing as the C locale writes one. A number too large for a double is
// refused, and so is one that is not zero and yet rounds to zero.
Parsed<SpacingNumber> ReadNumber(std::string_view text) {
  Parsed<WrittenNumber> written = ReadWrittenNumber(text);
  if (!written.ok()) return written.error();
  SpacingNumber number{0, std::move(*written)};
  std::istringstream stream{std::string(text)};
  stream.imbue(std::locale::classic());
  stream >> number.value;
  // A library that reads through strtod may take a subnormal result for one out of range, as
  // strtod tells ERANGE of it; its value is kept. A large one out of range is refused.
  if (stream.fail() && (number.written.digits.empty() || number.written.Order() >= 0)) {
    return std::string(kNoSpacingNumber);
  }
  if (!std::isfinite(number.value) || (number.value == 0 && !number.written.digits.empty())) {
    return std::string(kNoSpacingNumber);
  }
  return number;
}

// The digits of digits times factor, without their trailing zeros, each of which adds one to
// exponent.
std::string TimesDigits(std::string_view digits, long long factor, long long& exponent) {
  std::string product;  // from the last digit
  unsigned long long carry = 0;
  for (size_t i = digits.size(); i-- > 0;) {
    carry +=
        static_cast<unsigned long long>(digits[i] - '0') * static_cast<unsigned long long>(factor);
    product += static_cast<char>('0' + carry % 10);
    carry /= 10;
  }
  for (; carry != 0; carry /= 10) product += static_cast<char>('0' + carry % 10);
  const size_t zeros = std::min(product.find_first_not_of('0'), product.size());
  exponent += static_cast<long long>(zeros);
  product.erase(0, zeros);
  std::reverse(product.begin(), product.end());
  return product;
}

// Whether |a| * j and |b| * i are equal, in exact decimal arithmetic.
bool SameMultiples(const WrittenNumber& a, long long j, const WrittenNumber& b, long long i) {
  long long a_exponent = a.exponent;
  long long b_exponent = b.exponent;
  return TimesDigits(a.digits, j, a_exponent) == TimesDigits(b.digits, i, b_exponent) &&
         a_exponent == b_exponent;
}

// The first digits of a number, which is not zero, as a number from 1 to 10.
double Leading(const WrittenNumber& number) {
  const size_t taken = std::min<size_t>(number.digits.size(), 17);
  unsigned long long first = 0;
  for (size_t i = 0; i < taken; ++i) {
    first = first * 10 + static_cast<unsigned>(number.digits[i] - '0');
  }
  return static_cast<double>(first) / std::pow(10.0, static_cast<double>(taken - 1));
}

// The inner value i of lin(A,B,N) is (A * (N-1-i) + B * i) / (N-1). It is zero, in exact decimal
// arithmetic, only where A and B have opposite signs and |A| * (N-1-i) = |B| * i, at
// i = (N-1) * |A| / (|A| + |B|): this index, or -1 where it is no inner index.
long long ExactZeroAt(const WrittenNumber& a, const WrittenNumber& b, long long count) {
  if (a.digits.empty() || b.digits.empty() || a.negative == b.negative) return -1;
  // Where one is less than 10^-10 of the other, the index is within a tenth of an end.
  const long long orders = a.Order() - b.Order();
  if (orders > 11 || orders < -11) return -1;
  // |A| / |B|, to within a few parts in 10^16, which puts the index within 10^-6 of its place.
  const double ratio = Leading(a) / Leading(b) * std::pow(10.0, static_cast<double>(orders));
  const long long i = std::llround(static_cast<double>(count - 1) * ratio / (1 + ratio));
  if (i < 1 || i > count - 2) return -1;
  return SameMultiples(a, count - 1 - i, b, i) ? i : -1;
}

// lin(A,B,N) and log(A,B,N): N values from A to B inclusive.
Parsed<GridItem> ReadSpacing(std::string_view text) {
  GridItem item;
  const bool linear = text.starts_with("lin(");
  const std::string form = linear ? "lin(A,B,N)" : "log(A,B,N)";
  const std::vector<std::string_view> parts = SplitAtEvery(text.substr(4, text.size() - 5), ',');
  if (parts.size() != 3) return form + " " + std::string(kNoSpacingNumber);
  const Parsed<SpacingNumber> a = ReadNumber(parts[0]);
  if (!a.ok()) return form + " " + a.error();
  const Parsed<SpacingNumber> b = ReadNumber(parts[1]);
  if (!b.ok()) return form + " " + b.error();
  item.a = a->value;
  item.b = b->value;
  const Result<long long, NumberFault> count = ReadWholeNumber(parts[2], 2, kGridRowsMax);
  if (!count.ok()) return form + " takes a whole number N of at least 2";
  if (!linear && (item.a <= 0 || item.b <= 0)) return form + " takes A and B above 0";
  item.kind = linear ? GridItem::Kind::kLinear : GridItem::Kind::kLogarithmic;
  item.count = *count;
  if (linear) item.zero_at = ExactZeroAt(a->written, b->written, *count);
  return item;
}

// Where the spacing that starts rest ends: after the ')' that closes its '('.
size_t SpacingEnd(std::string_view rest) {
  size_t depth = 0;
  for (size_t at = 3; at < rest.size(); ++at) {
    if (rest[at] == '(') ++depth;
    if (rest[at] == ')' && --depth == 0) return at + 1;
  }
  return std::string_view::npos;
}

// How to write, instead of the spacing that starts rest, the value that rest up to value_end
// may have meant.
std::string QuotedValueHint(std::string_view rest, size_t value_end) {
  std::string hint =
      "a value that starts with " + std::string(rest.substr(0, 4)) + " is written in quotes, as ";
  AppendQuoted(hint, rest.substr(0, value_end));
  return hint;
}

// Adds a value written as such to the item of values written as such that ends values, or to a
// new one.
void AddWrittenValue(std::string value, GridValues& values) {
  if (values.items.empty() || values.items.back().kind != GridItem::Kind::kList) {
    GridItem item;
    item.first = values.count;
    item.written = values.list.size();
    values.items.push_back(item);
  }
  values.list.push_back(std::move(value));
  ++values.items.back().count;
  ++values.count;
}

// Adds an item that stands for many values.
void AddComputedItem(GridItem& item, GridValues& values) {
  item.first = values.count;
  values.count += item.count;
  values.items.push_back(item);
}

// Reads the item that starts rest into values, and leaves rest at the comma that ends it, or
// empty.
Parsed<void> ReadItem(std::string_view& rest, GridValues& values) {
  if (rest.starts_with('"')) {
    std::string value;
    rest.remove_prefix(1);
    if (!TakeQuoted(rest, value)) return std::string("a quoted value is not closed");
    if (!rest.empty() && rest[0] != ',') return std::string("text follows a closing quote");
    AddWrittenValue(std::move(value), values);
    return {};
  }
  if (rest.starts_with("lin(") || rest.starts_with("log(")) {
    const size_t end = SpacingEnd(rest);
    if (end == std::string_view::npos) {
      return std::string(rest) + " is not closed: a spacing is " + std::string(rest.substr(0, 3)) +
             "(A,B,N), and " + QuotedValueHint(rest, rest.find(','));
    }
    if (end < rest.size() && rest[end] != ',') {
      return "text follows " + std::string(rest.substr(0, end)) +
             ": a spacing ends its item, and " + QuotedValueHint(rest, rest.find(',', end));
    }
    Parsed<GridItem> item = ReadSpacing(rest.substr(0, end));
    rest.remove_prefix(end);
    if (!item.ok()) return item.error();
    AddComputedItem(*item, values);
    return {};
  }
  const std::string_view text = rest.substr(0, rest.find(','));
  rest.remove_prefix(text.size());
  if (text.empty()) return std::string("a value is empty: an empty value is written \"\"");
  if (std::count(text.begin(), text.end(), ':') >= 2) {
    Parsed<GridItem> item = ReadRange(text);
    if (!item.ok()) return item.error();
    AddComputedItem(*item, values);
    return {};
  }
  AddWrittenValue(std::string(text), values);
  return {};
}

// What a placeholder of a grid may be called: the name must stand as one column of the header
// that --print-table writes, which -H reads back.
bool IsColumnName(std::string_view name) {
  // A table's byte-order mark is dropped before its header is read.
  if (name.empty() || name[0] == '#' || name.starts_with(kByteOrderMark)) return false;
  for (const unsigned char c : name) {
    if (c <= ' ' || c == 127 || c == ',' || c == ';' || c == '"' || c == '=') return false;
  }
  return true;
}

void AppendDecimal(long long units, int decimals, std::string& value) {
  char digits[24];
  const bool negative = units < 0;
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(units)
                                          : static_cast<unsigned long long>(units);
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0 || length <= decimals);
  if (negative) value += '-';
  for (int i = length - 1; i >= 0; --i) {
    if (i == decimals - 1) value += '.';
    value += digits[i];
  }
}

// Writes value i of a spacing (0 <= i < count) into value, as %.6g writes it: the ends exactly A
// and B, and a linear value the weighted mean of the two, which stays between them at any
// magnitude, or 0 where its exact value is. A zero is written without a sign.
void AppendSpaced(const GridItem& item, long long i, std::string& value) {
  const double fraction = static_cast<double>(i) / static_cast<double>(item.count - 1);
  double number =
      i == 0                ? item.a
      : i == item.count - 1 ? item.b
      : i == item.zero_at   ? 0
      : item.kind == GridItem::Kind::kLinear
          ? item.a * (1 - fraction) + item.b * fraction
          : std::exp(std::log(item.a) + (std::log(item.b) - std::log(item.a)) * fraction);
  if (number == 0) number = 0;
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%.6g", number);
  value.assign(text, static_cast<size_t>(length));
}

}  // namespace

void GridValues::ValueAt(long long i, std::string& value) const {
  if (sampler) {
    sampler->ValueAt(static_cast<uint64_t>(i), sampled, value);
    return;
  }
  // The last item that starts at i or before.
  const GridItem& item =
      *(std::upper_bound(items.begin(), items.end(), i,
                         [](long long index, const GridItem& next) { return index < next.first; }) -
        1);
  i -= item.first;
  value.clear();
  switch (item.kind) {
    case GridItem::Kind::kList:
      value = list[item.written + static_cast<size_t>(i)];
      return;
    case GridItem::Kind::kRange:
      AppendDecimal(item.start + i * item.step, item.decimals, value);
      return;
    case GridItem::Kind::kLinear:
    case GridItem::Kind::kLogarithmic:
      AppendSpaced(item, i, value);
      return;
  }
}

Parsed<GridValues> ReadGridValues(std::string_view text) {
  GridValues values;
  for (;;) {
    if (const Parsed<void> item = ReadItem(text, values); !item.ok()) return item.error();
    // A range may have nearly 10^18 values, so that the sum never leaves a 64-bit integer.
    if (values.count > kGridRowsMax) {
      return "it has more than " + std::to_string(kGridRowsMax) + " values";
    }
    if (text.empty()) return values;
    text.remove_prefix(1);
  }
}

Parsed<void> CheckPlaceholderName(std::string_view name) {
  if (IsColumnName(name)) return {};
  return "the NAME '" + std::string(name) +
         "' must not be empty, start with '#' or a byte-order mark, or hold a blank, a control "
         "byte, ',', ';', '\"' or '='";
}

namespace {

// The column that NAME=... of option `shown` names, its values still to be read, or what is
// wrong with its name.
Parsed<GridColumn> NamedColumn(const Grid& grid, std::string_view shown,
                               std::string_view name_spec, const char* form) {
  const size_t equals = name_spec.find('=');
  if (equals == std::string_view::npos) return "it must be " + std::string(form);
  GridColumn column;
  column.name = std::string(name_spec.substr(0, equals));
  column.shown = std::string(shown) + " " + std::string(name_spec);
  if (Parsed<void> named = CheckPlaceholderName(column.name); !named.ok()) return named.error();
  for (const GridColumn& earlier : grid.columns) {
    if (earlier.name == column.name) return "the NAME " + column.name + " is given twice";
  }
  return column;
}

// Adds the column to the grid: an axis of its own, or one of the columns that share the axis
// at shared, which the first of them makes where it stands.
void AddColumn(Grid& grid, GridColumn column, size_t* shared) {
  const size_t index = grid.columns.size();
  grid.columns.push_back(std::move(column));
  if (shared != nullptr && *shared < grid.axes.size()) {
    grid.axes[*shared].push_back(index);
    return;
  }
  if (shared != nullptr) *shared = grid.axes.size();
  grid.axes.push_back({index});
}

// choice(a,b,...): its items are values as a -g list writes them.
Parsed<Distribution> ReadChoice(std::string_view items) {
  Parsed<GridValues> values = ReadGridValues(items);
  if (!values.ok()) return values.error();
  if (values->count > kChoiceItemsMax) {
    return "choice has more than " + std::to_string(kChoiceItemsMax) + " items";
  }
  Distribution choice;
  choice.kind = Distribution::Kind::kChoice;
  std::string item;
  for (long long i = 0; i < values->count; ++i) {
    values->ValueAt(i, item);
    choice.items.push_back(item);
  }
  return choice;
}

Parsed<Distribution> ReadSampledDistribution(std::string_view text) {
  constexpr std::string_view kChoice = "choice(";
  if (text.starts_with(kChoice) && text.ends_with(")")) {
    return ReadChoice(text.substr(kChoice.size(), text.size() - kChoice.size() - 1));
  }
  return ReadDistribution(text);
}

}  // namespace

Parsed<void> AddGridColumn(Grid& grid, std::string_view shown, std::string_view name_spec,
                           bool zipped) {
  Parsed<GridColumn> column = NamedColumn(grid, shown, name_spec, "NAME=VALUES");
  if (!column.ok()) return column.error();
  Parsed<GridValues> values = ReadGridValues(name_spec.substr(name_spec.find('=') + 1));
  if (!values.ok()) return values.error();
  column->values = std::move(*values);
  AddColumn(grid, std::move(*column), zipped ? &grid.zipped_axis : nullptr);
  return {};
}

Parsed<void> AddSampledColumn(Grid& grid, std::string_view shown, std::string_view name_spec) {
  Parsed<GridColumn> column = NamedColumn(grid, shown, name_spec, "NAME=DIST");
  if (!column.ok()) return column.error();
  Parsed<Distribution> distribution =
      ReadSampledDistribution(name_spec.substr(name_spec.find('=') + 1));
  if (!distribution.ok()) return distribution.error();
  column->values.sampled = grid.sample.distributions.size();
  grid.sample.distributions.push_back(std::move(*distribution));
  AddColumn(grid, std::move(*column), &grid.sample.axis);
  return {};
}

Parsed<void> SetSampleDesign(Grid& grid, std::string_view text) {
  if (grid.sample.design) return std::string("--sample is given twice");
  Parsed<SampleDesign> design = ReadSampleDesign(text);
  if (!design.ok()) return design.error();
  grid.sample.design = *design;
  return {};
}

Parsed<void> SetSampleSeed(Grid& grid, std::string_view text) {
  if (grid.sample.seed) return std::string("--seed is given twice");
  Parsed<uint64_t> seed = ReadSeed(text);
  if (!seed.ok()) return seed.error();
  grid.sample.seed = *seed;
  return {};
}

namespace {

// Draws the design of the -r columns and gives each its points, or tells what is missing.
Parsed<void> DrawSample(Grid& grid) {
  GridSample& sample = grid.sample;
  const bool sampled = !sample.distributions.empty();
  if (sampled && !sample.design) return std::string("-r needs --sample=DESIGN:N");
  if (!sampled && sample.design) return std::string("--sample needs a column to sample (-r)");
  if (!sampled && sample.seed) return std::string("--seed needs a column to sample (-r)");
  if (!sampled) return {};
  if (sample.design->kind == SampleDesign::Kind::kSobol && sample.seed) {
    return std::string("--sample=sobol takes no --seed: its points are the same for every run");
  }
  Parsed<Sampler> made = Sampler::Make(*sample.design, sample.seed.value_or(0),
                                       sample.distributions);
  if (!made.ok()) return made.error();
  const auto sampler = std::make_shared<const Sampler>(std::move(*made));
  for (const size_t c : grid.axes[sample.axis]) {
    grid.columns[c].values.sampler = sampler;
    grid.columns[c].values.count = static_cast<long long>(sampler->points());
  }
  return {};
}

}  // namespace

Parsed<void> FinishGrid(Grid& grid) {
  if (Parsed<void> drawn = DrawSample(grid); !drawn.ok()) return drawn;
  grid.rows = 1;
  for (const std::vector<size_t>& axis : grid.axes) {
    const GridColumn& first = grid.columns[axis[0]];
    for (const size_t c : axis) {
      const GridColumn& column = grid.columns[c];
      if (column.values.count != first.values.count) {
        return "the zipped " + first.shown + " has " + std::to_string(first.values.count) +
               " values and " + column.shown + " " + std::to_string(column.values.count);
      }
    }
    // Every column has a value at least.
    if (first.values.count > kGridRowsMax / grid.rows) {
      return "the grid has more than " + std::to_string(kGridRowsMax) + " rows";
    }
    grid.rows *= first.values.count;
  }
  return {};
}

}  // namespace seriesgen
