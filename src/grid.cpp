// Reads -g and -z, and makes the grid's rows from them.
#include "grid.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "row_splitter.h"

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

bool ReadDecimal(std::string_view text, Decimal& number) {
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
    return false;
  }
  if (whole.size() + decimals.size() > kDigitsMax) return false;
  number.units = 0;
  for (const char c : whole) number.units = number.units * 10 + (c - '0');
  for (const char c : decimals) number.units = number.units * 10 + (c - '0');
  if (negative) number.units = -number.units;
  number.decimals = static_cast<int>(decimals.size());
  number.digits = static_cast<int>(whole.size());
  return true;
}

long long PowerOfTen(int exponent) {
  long long power = 1;
  while (exponent-- > 0) power *= 10;
  return power;
}

// START:STOP:STEP: START, START+STEP, ... up to STOP, included when it is reached exactly.
std::string ReadRange(std::string_view text, GridValues& values) {
  const std::vector<std::string_view> parts = SplitAtEvery(text, ':');
  if (parts.size() != 3) return "a range is START:STOP:STEP";
  Decimal start;
  Decimal stop;
  Decimal step;
  if (!ReadDecimal(parts[0], start) || !ReadDecimal(parts[1], stop) ||
      !ReadDecimal(parts[2], step)) {
    return "START, STOP and STEP are decimal numbers, such as -2, 0.25 or 300, of at most " +
           std::to_string(kDigitsMax) + " digits";
  }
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
  if (by == 0) return "its STEP is 0";
  if (first != last && (last - first > 0) != (by > 0)) return "its STEP moves away from STOP";
  values.kind = GridValues::Kind::kRange;
  values.decimals = std::max(start.decimals, step.decimals);
  const long long written = PowerOfTen(finest - values.decimals);
  values.start = first / written;
  values.step = by / written;
  values.count = (last - first) / by + 1;
  return {};
}

bool ReadNumber(std::string_view text, double& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(number);
}

// lin(A,B,N) and log(A,B,N): N values from A to B inclusive.
std::string ReadSpacing(std::string_view text, GridValues& values) {
  const bool linear = text.starts_with("lin(");
  const std::string form = linear ? "lin(A,B,N)" : "log(A,B,N)";
  const std::vector<std::string_view> parts = SplitAtEvery(text.substr(4, text.size() - 5), ',');
  long long count = 0;
  if (parts.size() != 3 || !ReadNumber(parts[0], values.a) || !ReadNumber(parts[1], values.b)) {
    return form + " takes two numbers A and B and a count N";
  }
  const auto [end, error] =
      std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), count);
  if (error != std::errc() || end != parts[2].data() + parts[2].size() || count < 2 ||
      count > kGridRowsMax) {
    return form + " takes a whole number N of at least 2";
  }
  if (!linear && (values.a <= 0 || values.b <= 0)) return form + " takes A and B above 0";
  values.kind = linear ? GridValues::Kind::kLinear : GridValues::Kind::kLogarithmic;
  values.count = count;
  return {};
}

// a,b,c: the values as written, a value that holds a comma or a quote written in CSV quotes.
std::string ReadList(std::string_view text, GridValues& values) {
  switch (SplitRow(text, Separator{',', false}, values.list)) {
    case RowStatus::kOk:
      break;
    case RowStatus::kUnclosedQuote:
      return "a quoted value is not closed";
    case RowStatus::kTextAfterQuote:
      return "text follows a closing quote";
  }
  values.kind = GridValues::Kind::kList;
  values.count = static_cast<long long>(values.list.size());
  return {};
}

// What a placeholder of a grid may be called: the name must stand as one column of the header
// that --print-table writes, which -H reads back.
bool IsColumnName(std::string_view name) {
  // A table's byte-order mark is dropped before its header is read.
  if (name.empty() || name[0] == '#' || name.starts_with("\xEF\xBB\xBF")) return false;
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

}  // namespace

void GridValues::ValueAt(long long i, std::string& value) const {
  value.clear();
  switch (kind) {
    case Kind::kList:
      value = list[static_cast<size_t>(i)];
      return;
    case Kind::kRange:
      AppendDecimal(start + i * step, decimals, value);
      return;
    case Kind::kLinear:
    case Kind::kLogarithmic:
      break;
  }
  // The ends are exactly A and B. A linear value is a weighted mean of the two, which stays
  // between them at any magnitude; one that cancels to rounding noise next to the ends is the
  // zero it stands for, and a zero is written without a sign.
  const double fraction = static_cast<double>(i) / static_cast<double>(count - 1);
  double number = i == 0           ? a
                  : i == count - 1 ? b
                  : kind == Kind::kLinear
                      ? a * (1 - fraction) + b * fraction
                      : std::exp(std::log(a) + (std::log(b) - std::log(a)) * fraction);
  if (std::abs(number) <= 8 * DBL_EPSILON * std::max(std::abs(a), std::abs(b))) number = 0;
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%.6g", number);
  value.assign(text, static_cast<size_t>(length));
}

std::string ReadGridValues(std::string_view text, GridValues& values) {
  if ((text.starts_with("lin(") || text.starts_with("log(")) && text.ends_with(")")) {
    return ReadSpacing(text, values);
  }
  // A single value of the form of a range is a list when quoted: "12:00".
  if (text.find(':') != std::string_view::npos &&
      text.find_first_of(",\"") == std::string_view::npos) {
    return ReadRange(text, values);
  }
  return ReadList(text, values);
}

std::string AddGridColumn(Grid& grid, std::string_view shown, std::string_view name_spec,
                          bool zipped) {
  const size_t equals = name_spec.find('=');
  if (equals == std::string_view::npos) return "it must be NAME=VALUES";
  GridColumn column;
  column.name = std::string(name_spec.substr(0, equals));
  column.shown = std::string(shown) + " " + std::string(name_spec);
  if (!IsColumnName(column.name)) {
    return "the NAME '" + column.name +
           "' must not be empty, start with '#' or a byte-order mark, or hold a blank, a control "
           "byte, ',', ';', '\"' or '='";
  }
  for (const GridColumn& earlier : grid.columns) {
    if (earlier.name == column.name) return "the NAME " + column.name + " is given twice";
  }
  if (std::string wrong = ReadGridValues(name_spec.substr(equals + 1), column.values);
      !wrong.empty()) {
    return wrong;
  }
  if (column.values.count > kGridRowsMax) {
    return "it has more than " + std::to_string(kGridRowsMax) + " values";
  }
  const size_t index = grid.columns.size();
  grid.columns.push_back(std::move(column));
  // The zipped columns are one axis, where the first of them stands.
  if (zipped && grid.zipped_axis < grid.axes.size()) {
    grid.axes[grid.zipped_axis].push_back(index);
    return {};
  }
  if (zipped) grid.zipped_axis = grid.axes.size();
  grid.axes.push_back({index});
  return {};
}

std::string FinishGrid(Grid& grid) {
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
