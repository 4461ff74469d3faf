// The numbers that computed values are made of: exact rationals, read from a value's text as a
// table writes numbers, and written back by one rule, so that 0.1*3 is 0.3 and the same
// expression gives the same bytes on every system. The functions that have no exact result
// (sqrt, exp, log, ...) give the double nearest their true value, taken as the exact value of
// its shortest decimal.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "compute/compute_fault.h"

namespace seriesgen {

// An exact rational in lowest terms, its denominator above 0. Those whose numerator and
// denominator fit in 64 bits are computed in machine integers; the others, and every step whose
// result would not fit, in arbitrary precision.
class Number {
 public:
  Number();  // 0
  explicit Number(long long whole);
  ~Number();
  Number(const Number& other);
  Number(Number&& other) noexcept;
  Number& operator=(const Number& other);
  Number& operator=(Number&& other) noexcept;

  // A number as a table writes it: an optional sign, digits with an optional point (`5.`, `.5`)
  // and an optional exponent (`1e-3`, `3.0E+8`); no blanks, `inf`, `nan` or `1,5`. kNotANumber
  // for any other text, kTooManyDigits for one whose exact value would pass kMaxDigits.
  static Computed<> Read(std::string_view text);

  Computed<> Add(const Number& other) const;
  Computed<> Subtract(const Number& other) const;
  Computed<> Multiply(const Number& other) const;
  Computed<> Divide(const Number& other) const;
  // Exact where the exponent is whole, or where the exact result is rational (2.25^0.5 is 1.5);
  // else the double nearest the true result.
  Computed<> Power(const Number& exponent) const;
  Computed<> Apply(RealFunction function) const;
  Number Negated() const;
  Number Abs() const;
  Number Floor() const;
  Number Ceil() const;

  bool IsZero() const;
  // The double nearest the number, half to even.
  double Nearest() const;
  std::strong_ordering operator<=>(const Number& other) const;
  bool operator==(const Number& other) const;

  // The rule of every computed number: its exact decimal in plain form (no trailing zeros, no
  // exponent) where that has at most 18 digits before and 18 after the point; otherwise rounded
  // half to even to 17 significant digits, in plain form where that fits those places, else in
  // exponent form (1.2345678901234568e+20, 3.3333333333333333e-19); never a negative zero.
  std::string Written() const;
  // Exactly `decimals` decimals (0 to 18; no point for 0), rounded half to even; never a
  // negative zero.
  std::string WrittenRounded(int decimals) const;
  // Rounded half to even to `digits` significant digits (1 to 17).
  Number RoundedToSignificant(int digits) const;

 private:
  struct Big;
  static Number FromFraction(int64_t numerator, int64_t denominator);
  // The value in machine integers where it fits, so that each value has one form.
  static Number FromBig(Big big);
  // FromBig, or kTooManyDigits for a value past kMaxDigits.
  static Computed<> Checked(Big big);
  Big Exact() const;
  bool IsWhole() const;

  // The value while it fits in machine integers, when big_ is empty.
  int64_t numerator_ = 0;
  int64_t denominator_ = 1;
  std::unique_ptr<Big> big_;
};

// A double as the shortest decimal that reads back as it, in the form that Written gives a number
// (0.1, 0.30000000000000004, 1.5e+300); never a negative zero. value must be finite.
std::string WrittenShortest(double value);

}  // namespace seriesgen
