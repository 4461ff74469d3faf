/*
 * Turns the text of a distribution into checked parameters, and a design's u in [0, 1) into the
 * text of a value. ReadDistribution picks the form by name and hands the two arguments to
 * ReadBounds, which returns either a filled Distribution or a message. DistributionMap then relies
 * on those checks: ValueAt tests neither order, sign nor range again. Real values go through the
 * project's own Log, Exp and NormalQuantile, while whole numbers and list items are picked by
 * exact integer arithmetic.
 */
#include "sample/distribution.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <optional>

#include "compute/number.h"
#include "sample/elementary.h"
#include "sample/normal_quantile.h"

namespace seriesgen {
namespace {

// __extension__ lets GCC and Clang take the type without a pedantic warning.
__extension__ typedef unsigned __int128 Uint128;

// What a normal distribution takes for u = 0, which has no quantile.
constexpr double kLeastNormalU = 0x1p-54;
// A normal value lies within this many SIGMA of MU: the quantile of 2^-54 is about -8.2.
constexpr double kNormalReach = 9;

struct Form {
  std::string_view name;
  const char* shown;
  Distribution::Kind kind;
};
constexpr Form kForms[] = {
    {"uniform", "uniform(A,B)", Distribution::Kind::kUniform},
    {"loguniform", "loguniform(A,B)", Distribution::Kind::kLogUniform},
    {"normal", "normal(MU,SIGMA)", Distribution::Kind::kNormal},
    {"int", "int(A,B)", Distribution::Kind::kInt},
};

// A number as a table writes one, as the double nearest it.
std::optional<double> ReadReal(std::string_view text) {
  const Computed<> number = Number::Read(text);
  if (!number.ok()) return std::nullopt;
  const double value = number->Nearest();
  // Past the doubles' range, or so small that only 0 is near it.
  if (!std::isfinite(value) || (value == 0 && !number->IsZero())) return std::nullopt;
  return value;
}

// A whole number written in decimal digits, with an optional sign, within 64 bits.
std::optional<int64_t> ReadWhole(std::string_view text) {
  // from_chars takes a minus but no plus, so the plus is stripped below; without this test "+-5"
  // would then pass as -5.
  if (text.starts_with("+-")) return std::nullopt;
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow, empty text and leading spaces set error, while trailing characters, as in "12x",
  // leave end short of the text's end.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Parsed<Distribution> ReadBounds(const Form& form, std::string_view a, std::string_view b) {
  Distribution distribution;
  distribution.kind = form.kind;
  const std::string shown = form.shown;
  if (form.kind == Distribution::Kind::kInt) {
    const std::optional<int64_t> low = ReadWhole(a), high = ReadWhole(b);
    if (!low || !high) return shown + " takes two whole numbers A and B within 64 bits";
    if (*low > *high) return shown + " takes A no greater than B";
    distribution.low = *low;
    distribution.high = *high;
    return distribution;
  }
  const std::optional<double> first = ReadReal(a), second = ReadReal(b);
  if (!first || !second) return shown + " takes two numbers, as a table writes them";
  distribution.a = *first;
  distribution.b = *second;
  switch (form.kind) {
    case Distribution::Kind::kUniform:
      if (*first > *second) return shown + " takes A no greater than B";
      // Finite bounds can still lie too far apart: -1e308 and 1e308 give an infinite span.
      if (!std::isfinite(*second - *first)) return shown + " takes a span B-A within the doubles";
      break;
    case Distribution::Kind::kLogUniform:
      // Equal bounds are refused here, though uniform and int accept them.
      if (!(*first > 0 && *first < *second)) return shown + " takes A above 0 and B above A";
      break;
    case Distribution::Kind::kNormal:
      if (!(*second > 0)) return shown + " takes SIGMA above 0";
      // With MU 0 and SIGMA 1e308 the reach is 9e308, past the largest double, so the pair is
      // refused.
      if (!std::isfinite(std::abs(*first) + kNormalReach * *second)) {
        return shown + " takes MU and SIGMA whose values stay within the doubles";
      }
      break;
    default:
      break;
  }
  return distribution;
}

// floor(k * u) for u in [0, 1), k = span + 1 up to 2^64, exactly: u is a whole M times 2^E,
// and the product of M (53 bits) and k fits in 128 bits.
uint64_t FloorOfProduct(uint64_t span, double u) {
  // u is not negative, so the bits above the fraction are the exponent alone. For u = 0.5 and span
  // = 9, whole is 2^52 and shift is 53, which gives 2^52 * 10 >> 53 = 5.
  const uint64_t bits = std::bit_cast<uint64_t>(u);
  const uint64_t biased = bits >> 52;
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const uint64_t whole = biased == 0 ? fraction : fraction | uint64_t{1} << 52;
  const int shift = biased == 0 ? 1074 : 1075 - static_cast<int>(biased);  // u = whole * 2^-shift
  // The product is under 2^117, so the result is 0 here anyway, and shifting a 128-bit value by
  // 128 or more is undefined.
  if (shift >= 128) return 0;
  // The 1 is added in 128 bits because a span of 2^64-1 would wrap to 0 in 64. As u is under 1,
  // the result is at most span.
  return static_cast<uint64_t>((Uint128{whole} * (Uint128{span} + 1)) >> shift);
}

}  // namespace

Parsed<Distribution> ReadDistribution(std::string_view text) {
  const size_t open = text.find('(');
  const std::string_view name = text.substr(0, open);
  if (name == "choice") return std::string("choice(...) is read with its items as a list");
  for (const Form& form : kForms) {
    if (name != form.name) continue;
    if (!text.ends_with(')')) return std::string(form.shown) + " ends with ')'";
    // A name that matched holds no ')', so the final one proves that open was found. "int(1,6)"
    // has open 3 and size 8, leaving the 3 characters "1,6".
    const std::string_view inside = text.substr(open + 1, text.size() - open - 2);
    const size_t comma = inside.find(',');
    if (comma == std::string_view::npos || inside.find(',', comma + 1) != std::string_view::npos) {
      return std::string(form.shown) + " takes two numbers, as a table writes them";
    }
    return ReadBounds(form, inside.substr(0, comma), inside.substr(comma + 1));
  }
  return std::string("'").append(text).append(
      "' is no distribution: one is uniform(A,B), loguniform(A,B), normal(MU,SIGMA), "
      "int(A,B) or choice(a,b,...)");
}

// The body reads distribution_, as the parameter has been moved from.
DistributionMap::DistributionMap(Distribution distribution)
    : distribution_(std::move(distribution)) {
  if (distribution_.kind == Distribution::Kind::kUniform) {
    span_ = distribution_.b - distribution_.a;
  } else if (distribution_.kind == Distribution::Kind::kLogUniform) {
    log_low_ = Log(distribution_.a);
    log_span_ = Log(distribution_.b) - log_low_;
  }
}

void DistributionMap::ValueAt(double u, std::string& value) const {
  const Distribution& d = distribution_;
  switch (d.kind) {
    case Distribution::Kind::kUniform:
      value = WrittenShortest(d.a + span_ * u);
      return;
    case Distribution::Kind::kLogUniform:
      // Interpolating between logarithms spreads values evenly by ratio: bounds 1 and 100 give
      // about 10 at u = 0.5.
      value = WrittenShortest(Exp(log_low_ + log_span_ * u));
      return;
    case Distribution::Kind::kNormal:
      value = WrittenShortest(d.a + d.b * NormalQuantile(u == 0 ? kLeastNormalU : u));
      return;
    case Distribution::Kind::kInt: {
      // Unsigned subtraction avoids signed overflow on wide ranges. For int(-3,3) the span is 6,
      // and u = 0.5 gives offset 3, hence 0.
      const uint64_t span = static_cast<uint64_t>(d.high) - static_cast<uint64_t>(d.low);
      // A + offset lies within [A, B], so that the sum modulo 2^64 is the value.
      const auto whole =
          static_cast<int64_t>(static_cast<uint64_t>(d.low) + FloorOfProduct(span, u));
      char text[24];
      const char* const end = std::to_chars(std::begin(text), std::end(text), whole).ptr;
      value.assign(text, static_cast<size_t>(end - text));
      return;
    }
    case Distribution::Kind::kChoice:
      // FloorOfProduct adds the 1 back, so three items at u = 0.7 give index 2. An empty list
      // would wrap the span to 2^64-1, hence the need for at least one item.
      value = d.items[FloorOfProduct(d.items.size() - 1, u)];
      return;
  }
}

}  // namespace seriesgen
