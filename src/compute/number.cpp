/*
 * Computes exactly with rational numbers and writes them as decimal text. A value is held as a
 * fraction of two machine integers where it fits and as a BigRational behind big_ where it does
 * not; FromBig turns whatever fits back into machine integers, so that a value has one form, on
 * which operator== and IsZero rely. Add, Multiply, Divide and Power try the Fraction helpers
 * first, and where these give nothing on overflow they repeat the step on Exact() values and pass
 * the result to Checked, which refuses too many digits. Text comes in through Read, which takes
 * the same two paths. It goes out through a Decimal, exact where it ends soon enough and rounded
 * half to even otherwise, which PlainText or ExponentText writes.
 */
#include "compute/number.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

#include "compute/real_functions.h"

namespace seriesgen {

// Made from a BigRational where a value is handed on, so that each step need not wrap it.
struct Number::Big {
  Big(BigRational exact) : value(std::move(exact)) {}
  BigRational value;
};

namespace {

// The bound serves for both signs, as -kMostSmall to kMostSmall: int64's least value is left to
// big_, so that a small numerator can be negated or inverted without overflow.
constexpr int64_t kMostSmall = std::numeric_limits<int64_t>::max();
// The places of a decimal, and the digits before its point, that a value is written with plainly.
constexpr int kPlainPlaces = 18;
// The significant digits of a value written rounded.
constexpr int kWrittenDigits = 17;
// An exponent of a number's text is kept within this, so that sums with it cannot overflow; any
// number it saturates is far past the digits allowed.
constexpr int64_t kExponentBound = int64_t{1} << 50;
// 2^3322 has 1001 decimal digits, 2^3321 has 1000.
constexpr int64_t kBitsPastMaxDigits = 3322;

// Indexed by exponent, 0 to 18. Callers have to keep their index in that range themselves, as
// SmallValue does with its exponent and TerminatingPlaces with its places.
constexpr std::array<int64_t, 19> kPowersOfTen = [] {
  std::array<int64_t, 19> powers{};
  int64_t power = 1;
  for (size_t exponent = 0; exponent < powers.size(); ++exponent) {
    powers[exponent] = power;
    // The last entry, 10^18, is not multiplied again: 10^19 does not fit in int64_t, and an
    // overflow would make the constant expression ill-formed.
    if (exponent + 1 < powers.size()) power *= 10;
  }
  return powers;
}();

// A rational in lowest terms, its denominator above 0, its numerator never int64's least, so
// that it can be negated. The arithmetic on it gives nothing where a step would overflow.
struct Fraction {
  int64_t numerator;
  int64_t denominator;
};

// Negates in unsigned arithmetic, so that int64's least gives 2^63 where a signed negation would
// overflow.
uint64_t Magnitude(int64_t value) {
  return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// The divisor fits in int64_t as long as one argument is neither 0 nor int64's least; callers pass
// a denominator or a part of one for b. With a = 0 the result is b.
int64_t CommonDivisor(int64_t a, int64_t b) {
  return static_cast<int64_t>(std::gcd(Magnitude(a), Magnitude(b)));
}

// Divides nothing: the caller passes a fraction already in lowest terms, and this only turns away
// the one numerator that could not be negated.
std::optional<Fraction> Reduced(int64_t numerator, int64_t denominator) {
  if (numerator == std::numeric_limits<int64_t>::min()) return std::nullopt;
  return Fraction{numerator, denominator};
}

std::optional<Fraction> Sum(Fraction x, Fraction y) {
  int64_t numerator = 0;
  if (x.denominator == y.denominator && x.denominator == 1) {
    if (__builtin_add_overflow(x.numerator, y.numerator, &numerator)) return std::nullopt;
    return Reduced(numerator, 1);
  }
  // With g the divisor common to both denominators, the sum's numerator shares with its
  // denominator only divisors of g.
  const int64_t common = std::gcd(x.denominator, y.denominator);
  // Scaling by these parts reaches the least common denominator, which overflows later than the
  // plain product would. For 1/6 + 1/10 the common divisor is 2, the parts are 3 and 5, and the
  // sum is (5 + 3) / 30.
  const int64_t x_part = x.denominator / common;
  const int64_t y_part = y.denominator / common;
  int64_t left = 0;
  int64_t right = 0;
  int64_t denominator = 0;
  if (__builtin_mul_overflow(x.numerator, y_part, &left) ||
      __builtin_mul_overflow(y.numerator, x_part, &right) ||
      __builtin_add_overflow(left, right, &numerator) ||
      __builtin_mul_overflow(x_part, y.denominator, &denominator)) {
    return std::nullopt;
  }
  // Dividing by the divisor shared with common is enough to reach lowest terms: 8/30 from 1/6 +
  // 1/10 shares 2 with common = 2 and becomes 4/15.
  const int64_t divisor = CommonDivisor(numerator, common);
  return Reduced(numerator / divisor, denominator / divisor);
}

std::optional<Fraction> Product(Fraction x, Fraction y) {
  if (x.numerator == 0 || y.numerator == 0) return Fraction{0, 1};
  int64_t whole = 0;
  // Two whole numbers, the most common case, have no factor to cancel.
  if (x.denominator == 1 && y.denominator == 1) {
    if (__builtin_mul_overflow(x.numerator, y.numerator, &whole)) return std::nullopt;
    return Reduced(whole, 1);
  }
  // Cancels crosswise before multiplying, which keeps the factors small and leaves the product in
  // lowest terms with no gcd afterwards. For 4/9 * 3/8 the divisors are 4 and 3, and what is left
  // is 1/6.
  const int64_t x_common = CommonDivisor(x.numerator, y.denominator);
  const int64_t y_common = CommonDivisor(y.numerator, x.denominator);
  int64_t numerator = 0;
  int64_t denominator = 0;
  if (__builtin_mul_overflow(x.numerator / x_common, y.numerator / y_common, &numerator) ||
      __builtin_mul_overflow(x.denominator / y_common, y.denominator / x_common, &denominator)) {
    return std::nullopt;
  }
  return Reduced(numerator, denominator);
}

// x^exponent.
std::optional<Fraction> SmallPower(Fraction x, uint64_t exponent) {
  std::optional<Fraction> power = Fraction{1, 1};
  // Squares repeatedly, taking a square into the power for each set bit of the exponent: 3^5 takes
  // 3, skips 9 and takes 81, giving 243. The loop ends early, with nothing, once a needed product
  // overflows.
  for (std::optional<Fraction> square = x; power && square; exponent >>= 1) {
    if (exponent & 1) power = Product(*power, *square);
    // Returns before the next squaring, whose overflow would otherwise discard a power that fits.
    // An exponent of 0 leaves here at once with 1.
    if (exponent <= 1) return power;
    square = Product(*square, *square);
  }
  return std::nullopt;
}

// 1 / x, for x not 0.
Fraction Reciprocal(Fraction x) {
  // The sign moves to the new numerator, as the denominator has to stay above 0. Both negations
  // are possible because neither part is int64's least.
  if (x.numerator < 0) return Fraction{-x.denominator, -x.numerator};
  return Fraction{x.denominator, x.numerator};
}

// The exponent must not be negative, as the cast to unsigned would turn it into a huge power;
// callers negate it or choose the other side of the fraction first.
BigInteger PowerOfTen(int64_t exponent) {
  return boost::multiprecision::pow(BigInteger(10), static_cast<unsigned>(exponent));
}

// 10^kMaxDigits, the least magnitude with too many digits.
const BigInteger& LeastWithTooManyDigits() {
  static const BigInteger least = PowerOfTen(kMaxDigits);
  return least;
}

bool HasTooManyDigits(const BigInteger& value) { return abs(value) >= LeastWithTooManyDigits(); }

// The bits of a magnitude's binary form.
int64_t BitLength(const BigInteger& value) {
  // 0 is answered apart because msb is defined only for values above 0; abs is taken because it
  // does not accept negative ones either.
  return value == 0 ? 0 : static_cast<int64_t>(msb(abs(value))) + 1;
}

// numerator / denominator rounded half to even, both at least 0, the denominator above.
BigInteger RoundedQuotient(const BigInteger& numerator, const BigInteger& denominator) {
  BigInteger quotient;
  BigInteger remainder;
  divide_qr(numerator, denominator, quotient, remainder);
  const BigInteger twice = remainder * 2;
  // Compares twice the remainder with the denominator to stay in integers. On a tie only an odd
  // quotient goes up: 5/2 gives 2 and 7/2 gives 4.
  if (twice > denominator || (twice == denominator && bit_test(quotient, 0))) ++quotient;
  return quotient;
}

// The decimal exponent of a magnitude above 0: the e for which 10^e <= it < 10^(e+1).
int64_t DecimalExponent(const BigInteger& numerator, const BigInteger& denominator) {
  // The difference in digit counts is off by at most one, and a single exact comparison settles
  // it. For 1/3 the estimate is 0, but 1 < 3, so the exponent is -1; for 999/1 it is 2 and stays.
  // A minus sign would be counted as a digit, so both arguments have to be positive.
  const int64_t estimate =
      static_cast<int64_t>(numerator.str().size()) - static_cast<int64_t>(denominator.str().size());
  // The magnitude lies above 10^(estimate-1) and below 10^(estimate+1).
  const bool below = estimate >= 0 ? numerator < denominator * PowerOfTen(estimate)
                                   : numerator * PowerOfTen(-estimate) < denominator;
  return below ? estimate - 1 : estimate;
}

// A decimal: its digits, without leading zeros, times 10^exponent.
struct Decimal {
  bool negative = false;
  std::string digits;
  int64_t exponent = 0;

  // The exponent of its leading digit.
  int64_t Leading() const { return static_cast<int64_t>(digits.size()) - 1 + exponent; }
  // Holds for at most 18 digits before the point and 18 places after it. The number of digits as
  // such does not matter, so up to 36 may be written.
  bool FitsPlainly() const { return Leading() < kPlainPlaces && -exponent <= kPlainPlaces; }
  void DropTrailingZeros() {
    // The value stays the same, each dropped zero raising the exponent by one. The last digit is
    // kept, so that digits is not left empty.
    while (digits.size() > 1 && digits.back() == '0') {
      digits.pop_back();
      ++exponent;
    }
  }
};

// The decimal of a magnitude above 0 rounded half to even to `count` significant digits.
Decimal RoundedDecimal(bool negative, const BigInteger& numerator, const BigInteger& denominator,
                       int count) {
  int64_t leading = DecimalExponent(numerator, denominator);
  // The shift brings the magnitude to `count` digits before its point, so that rounding to a whole
  // number rounds to `count` significant digits. 999.96 to 4 digits has leading 2 and shift 1;
  // 9999.6 rounds to 10000, which the correction below turns into 1000 with leading 3, and the
  // result is 1 * 10^3.
  const int64_t shift = count - 1 - leading;
  BigInteger digits = shift >= 0 ? RoundedQuotient(numerator * PowerOfTen(shift), denominator)
                                 : RoundedQuotient(numerator, denominator * PowerOfTen(-shift));
  // Rounding up from 9.99...: the digits are one more.
  if (digits == PowerOfTen(count)) {
    digits /= 10;
    ++leading;
  }
  Decimal decimal{negative, digits.str(), leading - count + 1};
  decimal.DropTrailingZeros();
  return decimal;
}

// The places of the decimal of 1/denominator, where it ends within kPlainPlaces places.
std::optional<int> TerminatingPlaces(uint64_t denominator) {
  // A fraction in lowest terms ends as a decimal only if its denominator has no prime factor but 2
  // and 5, and it then needs as many places as the larger of the two counts. 40 = 2^3 * 5 needs 3
  // places, as 1/40 = 0.025; 6 leaves a 3 and gives nothing. The denominator must not be 0.
  const int twos = std::countr_zero(denominator);
  denominator >>= twos;
  int fives = 0;
  while (denominator % 5 == 0 && fives <= kPlainPlaces) {
    denominator /= 5;
    ++fives;
  }
  const int places = std::max(twos, fives);
  if (denominator != 1 || places > kPlainPlaces) return std::nullopt;
  return places;
}

std::optional<int> TerminatingPlaces(const BigInteger& denominator) {
  // Loses no value that would end in time: the largest denominator with at most 18 twos and 18
  // fives is 10^18, which has 60 bits. The check also makes the conversion below exact.
  if (BitLength(denominator) > 64) return std::nullopt;
  return TerminatingPlaces(denominator.convert_to<uint64_t>());
}

std::string PlainText(const Decimal& decimal) {
  std::string text = decimal.negative ? "-" : "";
  const int64_t length = static_cast<int64_t>(decimal.digits.size());
  // The point falls after the digits, within them or before them: 12 * 10^2 gives 1200, 1234 *
  // 10^-2 gives 12.34 and 5 * 10^-3 gives 0.005. With as many digits as places, 25 * 10^-2 takes
  // the last branch with no zeros added and gives 0.25.
  if (decimal.exponent >= 0) {
    text += decimal.digits;
    text.append(static_cast<size_t>(decimal.exponent), '0');
  } else if (length > -decimal.exponent) {
    const size_t whole = static_cast<size_t>(length + decimal.exponent);
    text.append(decimal.digits, 0, whole);
    text += '.';
    text.append(decimal.digits, whole);
  } else {
    text += "0.";
    text.append(static_cast<size_t>(-decimal.exponent - length), '0');
    text += decimal.digits;
  }
  return text;
}

std::string ExponentText(const Decimal& decimal) {
  std::string text = decimal.negative ? "-" : "";
  text += decimal.digits[0];
  if (decimal.digits.size() > 1) {
    text += '.';
    text.append(decimal.digits, 1);
  }
  const int64_t leading = decimal.Leading();
  text += leading < 0 ? "e-" : "e+";
  const std::string exponent = std::to_string(leading < 0 ? -leading : leading);
  // The exponent gets at least two digits, as in the printf family: 1/300 is written
  // 3.3333333333333333e-03.
  if (exponent.size() < 2) text += '0';
  return text + exponent;
}

std::string DigitsOf(uint64_t value) {
  // A 64-bit value has at most 20 digits, so to_chars cannot run out of room and its error code is
  // not looked at.
  std::array<char, 24> buffer;
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  return std::string(buffer.data(), end);
}

// The exact decimal of a small value, where it ends within kPlainPlaces places and its digits
// fit in 64 bits.
std::optional<Decimal> ExactDecimal(Fraction value) {
  const std::optional<int> places = TerminatingPlaces(static_cast<uint64_t>(value.denominator));
  if (!places) return std::nullopt;
  // The division is exact, since 10^places holds all the 2s and 5s of the denominator. For 3/8 the
  // places are 3 and the scale is 125, giving the digits 375 with exponent -3.
  const uint64_t scale = static_cast<uint64_t>(kPowersOfTen[*places] / value.denominator);
  uint64_t digits = 0;
  if (__builtin_mul_overflow(Magnitude(value.numerator), scale, &digits)) return std::nullopt;
  return Decimal{value.numerator < 0, DigitsOf(digits), -*places};
}

std::optional<Decimal> ExactDecimal(bool negative, const BigInteger& numerator,
                                    const BigInteger& denominator) {
  const std::optional<int> places = TerminatingPlaces(denominator);
  if (!places) return std::nullopt;
  // The same scaling as for a small value, but with nothing to overflow. The numerator has to come
  // without its sign, which is handed over in negative.
  return Decimal{negative, (numerator * (PowerOfTen(*places) / denominator)).str(), -*places};
}

// The magnitude of a small value times 10^decimals, rounded half to even, where it fits.
std::optional<uint64_t> SmallRoundedDigits(Fraction value, int decimals) {
  // Needs decimals from 0 to 18, the range of the table. Gives nothing where the scaled numerator
  // overflows 64 bits, and WrittenRounded then works in arbitrary precision.
  uint64_t scaled = 0;
  if (__builtin_mul_overflow(Magnitude(value.numerator),
                             static_cast<uint64_t>(kPowersOfTen[decimals]), &scaled)) {
    return std::nullopt;
  }
  const uint64_t denominator = static_cast<uint64_t>(value.denominator);
  const uint64_t quotient = scaled / denominator;
  // Doubling cannot overflow: the remainder is below a denominator that fits in int64_t. On a tie
  // the even neighbour wins: to 2 decimals 5/8 gives 62 and 3/8 gives 38.
  const uint64_t twice_remainder = scaled % denominator * 2;
  const bool up =
      twice_remainder > denominator || (twice_remainder == denominator && quotient % 2 == 1);
  return up ? quotient + 1 : quotient;
}

// A number's text taken apart: its sign, the digits before and after its point, and its
// exponent, saturated at kExponentBound.
struct NumberText {
  // The views point into the text that was parsed, which has to outlive this.
  bool negative = false;
  std::string_view whole;
  std::string_view fraction;
  int64_t exponent = 0;

  size_t Length() const { return whole.size() + fraction.size(); }
  // Numbers the digits on both sides of the point as one run, so that Read can look for the first
  // and last nonzero digit without regard to the point.
  char Digit(size_t index) const {
    return index < whole.size() ? whole[index] : fraction[index - whole.size()];
  }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TakeDigits(std::string_view& text) {
  size_t count = 0;
  while (count < text.size() && IsDigit(text[count])) ++count;
  const std::string_view digits = text.substr(0, count);
  text.remove_prefix(count);
  return digits;
}

// Removes a leading sign of either kind, but reports only a minus.
bool TakeSign(std::string_view& text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  return negative;
}

std::optional<NumberText> SplitNumberText(std::string_view text) {
  NumberText number;
  number.negative = TakeSign(text);
  number.whole = TakeDigits(text);
  if (!text.empty() && text[0] == '.') {
    text.remove_prefix(1);
    number.fraction = TakeDigits(text);
  }
  // One digit on either side of the point is enough: ".5" and "5." are numbers, "." and "" are
  // not.
  if (number.Length() == 0) return std::nullopt;
  if (!text.empty() && (text[0] == 'e' || text[0] == 'E')) {
    text.remove_prefix(1);
    const bool negative = TakeSign(text);
    const std::string_view digits = TakeDigits(text);
    if (digits.empty()) return std::nullopt;
    for (char digit : digits) {
      // Clamped after every digit, so that an exponent of any length is read to its end without
      // overflow.
      number.exponent = std::min(number.exponent * 10 + (digit - '0'), kExponentBound);
    }
    if (negative) number.exponent = -number.exponent;
  }
  // The whole text must be used up; a blank or a unit after the number makes it no number.
  if (!text.empty()) return std::nullopt;
  return number;
}

// The value digits[first, last] * 10^exponent, its digits at most 18.
std::optional<Fraction> SmallValue(const NumberText& text, size_t first, size_t last,
                                   int64_t exponent) {
  // At most 18 digits can gather in an int64_t without a check, and an exponent from -18 to 18
  // stays within the table.
  if (last - first >= 18 || exponent > 18 || exponent < -18) return std::nullopt;
  int64_t digits = 0;
  for (size_t index = first; index <= last; ++index)
    digits = digits * 10 + (text.Digit(index) - '0');
  if (text.negative) digits = -digits;
  if (exponent >= 0) {
    int64_t value = 0;
    // A product that fits is not int64's least either, since that does not end in 0 and 18 digits
    // alone cannot reach it. The rule for small numerators therefore holds without a test.
    if (__builtin_mul_overflow(digits, kPowersOfTen[exponent], &value)) return std::nullopt;
    return Fraction{value, 1};
  }
  const int64_t denominator = kPowersOfTen[-exponent];
  const int64_t common = CommonDivisor(digits, denominator);
  return Fraction{digits / common, denominator / common};
}

}  // namespace

Number::Number() = default;

Number::Number(long long whole) : numerator_(whole) {
  // A value that is not allowed as a small numerator is kept in big_. numerator_ holds it too, but
  // counts for nothing while big_ is set.
  if (whole == std::numeric_limits<int64_t>::min()) {
    big_ = std::make_unique<Big>(BigRational(whole));
  }
}

Number::~Number() = default;

Number::Number(const Number& other)
    : numerator_(other.numerator_),
      denominator_(other.denominator_),
      big_(other.big_ ? std::make_unique<Big>(*other.big_) : nullptr) {}

Number::Number(Number&& other) noexcept = default;

Number& Number::operator=(const Number& other) {
  // The copy is complete before anything here changes, so a failed allocation leaves this value as
  // it was.
  if (this != &other) *this = Number(other);
  return *this;
}

Number& Number::operator=(Number&& other) noexcept = default;

// Checks nothing: the caller answers for lowest terms, a denominator above 0 and a numerator that
// is not int64's least. Other values go through FromBig.
Number Number::FromFraction(int64_t numerator, int64_t denominator) {
  Number number;
  number.numerator_ = numerator;
  number.denominator_ = denominator;
  return number;
}

Number Number::FromBig(Big big) {
  const BigInteger& numerator = boost::multiprecision::numerator(big.value);
  const BigInteger& denominator = boost::multiprecision::denominator(big.value);
  // Keeps the one form of each value: a big result that has shrunk, such as 2^63 - 1, returns to
  // machine integers, while -2^63 stays big. Without this, operator== would find equal values
  // different.
  if (numerator >= -kMostSmall && numerator <= kMostSmall && denominator <= kMostSmall) {
    return FromFraction(numerator.convert_to<int64_t>(), denominator.convert_to<int64_t>());
  }
  Number number;
  number.big_ = std::make_unique<Big>(std::move(big));
  return number;
}

// The end of the arbitrary-precision path of the arithmetic. It limits numerator and denominator
// separately, so that values cannot grow without bound over many operations. Small results skip
// it, as their parts have at most 19 digits.
Computed<> Number::Checked(Big big) {
  if (HasTooManyDigits(boost::multiprecision::numerator(big.value)) ||
      HasTooManyDigits(boost::multiprecision::denominator(big.value))) {
    return ComputeFault::kTooManyDigits;
  }
  return FromBig(std::move(big));
}

Number::Big Number::Exact() const {
  if (big_) return *big_;
  return BigRational(BigInteger(numerator_), BigInteger(denominator_));
}

// Strips the zeros at both ends of the digits and moves them into the exponent. For "-1.50e3" the
// digits are 150, of which 15 are kept; the exponent is 3 - 2 + 1 = 2 and the value -1500.
Computed<> Number::Read(std::string_view text) {
  const std::optional<NumberText> number = SplitNumberText(text);
  if (!number) return ComputeFault::kNotANumber;
  size_t first = 0;
  while (first < number->Length() && number->Digit(first) == '0') ++first;
  // Nothing but zeros is 0 whatever its sign or exponent. Returning here also gives the search for
  // the last nonzero digit one to stop at.
  if (first == number->Length()) return Number();
  size_t last = number->Length() - 1;
  while (number->Digit(last) == '0') --last;
  // The value is digits[first, last] * 10^exponent.
  const int64_t exponent = number->exponent - static_cast<int64_t>(number->fraction.size()) +
                           static_cast<int64_t>(number->Length() - 1 - last);
  if (const std::optional<Fraction> small = SmallValue(*number, first, last, exponent)) {
    return FromFraction(small->numerator, small->denominator);
  }
  const int64_t count = static_cast<int64_t>(last - first + 1);
  // Refused before any power of ten is made. The digits end in no zero, so that the numerator
  // has count + exponent digits or more, and the denominator, where the exponent is below 0, is
  // at least 2^-exponent: it keeps all the 2s or all the 5s of 10^-exponent.
  if (count + exponent > kMaxDigits || -exponent >= kBitsPastMaxDigits) {
    return ComputeFault::kTooManyDigits;
  }
  std::string digits;
  // Starts at a nonzero digit, which matters: Boost's integers read a string with a leading 0 as
  // octal.
  for (size_t index = first; index <= last; ++index) digits += number->Digit(index);
  BigInteger value(digits);
  if (number->negative) value = -value;
  if (exponent >= 0) return Checked(BigRational(value * PowerOfTen(exponent)));
  return Checked(BigRational(value, PowerOfTen(-exponent)));
}

Computed<> Number::Add(const Number& other) const {
  if (!big_ && !other.big_) {
    const std::optional<Fraction> sum =
        Sum({numerator_, denominator_}, {other.numerator_, other.denominator_});
    if (sum) return FromFraction(sum->numerator, sum->denominator);
  }
  // Reached with a big operand or after an overflow. The result may fit machine integers again,
  // and Checked hands it to FromBig for that.
  return Checked(Exact().value + other.Exact().value);
}

Computed<> Number::Subtract(const Number& other) const { return Add(other.Negated()); }

Computed<> Number::Multiply(const Number& other) const {
  if (!big_ && !other.big_) {
    const std::optional<Fraction> product =
        Product({numerator_, denominator_}, {other.numerator_, other.denominator_});
    if (product) return FromFraction(product->numerator, product->denominator);
  }
  return Checked(Exact().value * other.Exact().value);
}

Computed<> Number::Divide(const Number& other) const {
  // Has to come first, since Reciprocal and the BigRational division both need a divisor other
  // than 0.
  if (other.IsZero()) return ComputeFault::kDivisionByZero;
  if (!big_ && !other.big_) {
    const std::optional<Fraction> quotient =
        Product({numerator_, denominator_}, Reciprocal({other.numerator_, other.denominator_}));
    if (quotient) return FromFraction(quotient->numerator, quotient->denominator);
  }
  return Checked(Exact().value / other.Exact().value);
}

Computed<> Number::Power(const Number& exponent) const {
  // An exponent that is not whole is left to ComputeRealPower before any case below, also for a
  // base of 0 or 1. Its errors are passed on unchanged.
  if (!exponent.IsWhole()) {
    const Computed<BigRational> result = ComputeRealPower(Exact().value, exponent.Exact().value);
    if (!result.ok()) return result.error();
    return Checked(*result);
  }
  // Tested before the base, so that 0 to the power 0 is 1.
  if (exponent.IsZero()) return Number(1);
  if (IsZero()) {
    if (exponent < Number()) return ComputeFault::kZeroToNegativePower;
    return Number();
  }
  // 1 and -1 are settled here because their powers stay small for any exponent; the bit estimates
  // below would refuse a huge one. For -1 only the exponent's lowest bit counts: odd gives -1,
  // even gives 1.
  if (*this == Number(1)) return Number(1);
  if (*this == Number(-1)) {
    return bit_test(boost::multiprecision::numerator(exponent.Exact().value), 0) ? Number(-1)
                                                                                 : Number(1);
  }
  if (!big_ && !exponent.big_) {
    const Fraction base{numerator_, denominator_};
    // The base is not 0 here, as Reciprocal requires. It is not 1 or -1 either, so a huge exponent
    // makes the squares overflow after a few steps.
    const std::optional<Fraction> power = SmallPower(
        exponent.numerator_ < 0 ? Reciprocal(base) : base, Magnitude(exponent.numerator_));
    if (power) return FromFraction(power->numerator, power->denominator);
  }
  const BigInteger times = boost::multiprecision::numerator(exponent.Exact().value);
  const BigRational base = Exact().value;
  // The magnitude is not 1, so its numerator or its denominator is at least 2 and the power's
  // has at least |times| bits.
  if (BitLength(times) > 32) return ComputeFault::kTooManyDigits;
  // A negative exponent is moved into the base, so that only a positive power of each part is left
  // to raise.
  const BigRational oriented = times < 0 ? BigRational(1) / base : base;
  const unsigned count = abs(times).convert_to<unsigned>();
  const BigInteger& numerator = boost::multiprecision::numerator(oriented);
  const BigInteger& denominator = boost::multiprecision::denominator(oriented);
  // A magnitude of b bits to the power n has at least (b-1)*n + 1 bits.
  for (const BigInteger* part : {&numerator, &denominator}) {
    // Refuses before the power is built, which could take much time and memory. The estimate is a
    // lower bound, so Checked is still needed: 2^3322 is refused here, but 3^2100, counted as
    // 2100, passes although it has 1002 digits.
    if ((BitLength(*part) - 1) * count >= kBitsPastMaxDigits) return ComputeFault::kTooManyDigits;
  }
  return Checked(BigRational(boost::multiprecision::pow(numerator, count),
                             boost::multiprecision::pow(denominator, count)));
}

Computed<> Number::Apply(RealFunction function) const {
  const Computed<BigRational> result = ComputeReal(function, Exact().value);
  if (!result.ok()) return result.error();
  return Checked(*result);
}

Number Number::Negated() const {
  if (big_) return FromBig(BigRational(-big_->value));
  // Needs no overflow check, as a small numerator is not int64's least.
  return FromFraction(-numerator_, denominator_);
}

Number Number::Abs() const { return *this < Number() ? Negated() : *this; }

Number Number::Floor() const {
  if (!big_) {
    const int64_t quotient = numerator_ / denominator_;
    // Division truncates toward 0, so a negative value with a remainder is one too high: -7/2
    // gives -3 with remainder -1, and the floor is -4.
    return Number(numerator_ % denominator_ < 0 ? quotient - 1 : quotient);
  }
  BigInteger quotient;
  BigInteger remainder;
  divide_qr(boost::multiprecision::numerator(big_->value),
            boost::multiprecision::denominator(big_->value), quotient, remainder);
  // divide_qr truncates as well, and its remainder has the numerator's sign, so the same
  // correction applies.
  if (remainder < 0) --quotient;
  BigRational floor = quotient;
  return FromBig(std::move(floor));
}

// The ceiling is the floor mirrored: for 7/2 the floor of -7/2 is -4, which gives 4.
Number Number::Ceil() const { return Negated().Floor().Negated(); }

bool Number::IsWhole() const {
  return big_ ? boost::multiprecision::denominator(big_->value) == 1 : denominator_ == 1;
}

// 0 fits machine integers, so a value in big_ is not 0.
bool Number::IsZero() const { return !big_ && numerator_ == 0; }

std::strong_ordering Number::operator<=>(const Number& other) const {
  if (!big_ && !other.big_) {
    // Cross-multiplying keeps the order because both denominators are above 0. If either product
    // overflows, the comparison is made on exact values below.
    int64_t left = 0;
    int64_t right = 0;
    if (!__builtin_mul_overflow(numerator_, other.denominator_, &left) &&
        !__builtin_mul_overflow(other.numerator_, denominator_, &right)) {
      return left <=> right;
    }
  }
  const BigRational left = Exact().value;
  const BigRational right = other.Exact().value;
  if (left == right) return std::strong_ordering::equal;
  return left < right ? std::strong_ordering::less : std::strong_ordering::greater;
}

bool Number::operator==(const Number& other) const {
  // Every value has one form: the machine integers where they fit.
  if (big_ || other.big_) return big_ && other.big_ && big_->value == other.big_->value;
  return numerator_ == other.numerator_ && denominator_ == other.denominator_;
}

double Number::Nearest() const { return NearestDouble(Exact().value); }

std::string Number::Written() const {
  // Besides being quick, this keeps 0 from RoundedDecimal, which needs a magnitude above 0.
  if (IsZero()) return "0";
  // The common case, a short decimal in machine integers, is written without arbitrary
  // precision.
  if (!big_) {
    if (const std::optional<Decimal> exact = ExactDecimal({numerator_, denominator_})) {
      if (exact->FitsPlainly()) return PlainText(*exact);
    }
  }
  const BigRational value = Exact().value;
  const bool negative = value < 0;
  const BigInteger numerator = abs(boost::multiprecision::numerator(value));
  const BigInteger& denominator = boost::multiprecision::denominator(value);
  // Small values come here too, when their digits overflowed 64 bits: 7000000000000000001/8 has 21
  // digits with 3 places and still fits plainly.
  if (const std::optional<Decimal> exact = ExactDecimal(negative, numerator, denominator)) {
    if (exact->FitsPlainly()) return PlainText(*exact);
  }
  // Reached by values that do not end within 18 places or have too many digits before the point.
  // 2/3 becomes 0.66666666666666667, and 10^20 becomes 1e+20.
  const Decimal rounded = RoundedDecimal(negative, numerator, denominator, kWrittenDigits);
  return rounded.FitsPlainly() ? PlainText(rounded) : ExponentText(rounded);
}

std::string Number::WrittenRounded(int decimals) const {
  // The exponent is fixed at -decimals and trailing zeros are kept, so the text has exactly that
  // many places: 3/2 to 3 decimals is 1.500.
  Decimal rounded{*this < Number(), "", -decimals};
  const std::optional<uint64_t> digits =
      big_ ? std::nullopt : SmallRoundedDigits({numerator_, denominator_}, decimals);
  if (digits) {
    rounded.digits = DigitsOf(*digits);
  } else {
    const BigRational value = Exact().value;
    rounded.digits =
        RoundedQuotient(abs(boost::multiprecision::numerator(value)) * PowerOfTen(decimals),
                        boost::multiprecision::denominator(value))
            .str();
  }
  // Rounded to 0 it has no sign, and a digit before its point.
  rounded.negative = rounded.negative && rounded.digits != "0";
  if (rounded.digits.size() <= static_cast<size_t>(decimals)) {
    // Pads to one digit more than there are places, so that PlainText finds a digit for before the
    // point. For 1/20 to 2 decimals, "5" becomes "005" and is written 0.05; -0.004 becomes 0.00.
    rounded.digits.insert(0, static_cast<size_t>(decimals) + 1 - rounded.digits.size(), '0');
  }
  return PlainText(rounded);
}

Number Number::RoundedToSignificant(int digits) const {
  if (IsZero()) return Number();
  const BigRational value = Exact().value;
  const Decimal rounded = RoundedDecimal(value < 0, abs(boost::multiprecision::numerator(value)),
                                         boost::multiprecision::denominator(value), digits);
  // The digits have no leading zero, so they are read as decimal and not as octal. 1234.5 to 2
  // digits gives 12 with exponent 2, that is 1200.
  BigInteger whole(rounded.digits);
  if (rounded.negative) whole = -whole;
  if (rounded.exponent >= 0) return FromBig(BigRational(whole * PowerOfTen(rounded.exponent)));
  // The quotient is reduced and brought back to machine integers where it fits: 0.125 to 2 digits
  // is 12/100, kept as 3/25.
  return FromBig(BigRational(whole, PowerOfTen(-rounded.exponent)));
}

std::string WrittenShortest(double value) {
  // Catches -0.0 as well, which is therefore written without a sign. Other values have to be
  // finite, as the steps below look for the exponent after an 'e'.
  if (value == 0) return "0";
  // The shortest digits, in scientific form: d.ddde+XX.
  std::array<char, 32> text;
  const char* const end =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific)
          .ptr;
  const std::string_view shortest(text.data(), static_cast<size_t>(end - text.data()));
  const size_t e = shortest.find('e');
  Decimal decimal;
  decimal.negative = shortest[0] == '-';
  for (const char c : shortest.substr(0, e)) {
    if (c >= '0' && c <= '9') decimal.digits += c;
  }
  int64_t leading = 0;
  // Skips a plus sign, which from_chars does not accept, but keeps a minus, which it does.
  const std::string_view power = shortest.substr(e + (shortest[e + 1] == '+' ? 2 : 1));
  std::from_chars(power.data(), power.data() + power.size(), leading);
  // Turns the exponent of the leading digit into that of the last one. 0.00015 comes as 1.5e-04,
  // with digits 15 and leading -4; the exponent is -5 and the text 0.00015.
  decimal.exponent = leading - static_cast<int64_t>(decimal.digits.size()) + 1;
  decimal.DropTrailingZeros();
  return decimal.FitsPlainly() ? PlainText(decimal) : ExponentText(decimal);
}

}  // namespace seriesgen
