// An expression of a computed value (-e NAME=EXPR) or of a row's condition (--where EXPR): parsed
// once a run, its placeholders bound to the places of their values in a row, then computed for
// each row from the row's values as texts.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "compute/number.h"

namespace seriesgen {

// Why a text is no expression: the place in it, a byte offset from 0, and the reason in words.
struct ExpressionFault {
  size_t place = 0;
  std::string reason;
};

// Why a row's value could not be computed; text is the value that is no number, of kNotANumber.
struct ComputeError {
  ComputeFault fault = ComputeFault::kNotANumber;
  std::string text = {};
};

// A placeholder an expression names, {NAME}, at the place of its first mention.
struct NameUse {
  std::string name;
  size_t place = 0;
};

class Expression {
 public:
  // Nests no deeper than this: parentheses within parentheses, and operations within operations,
  // so that neither parsing nor computing can overflow the stack.
  static constexpr int kDeepest = 200;

  static Result<Expression, ExpressionFault> Parse(std::string_view text);

  // An empty expression, to be given a parsed one; only a parsed one computes.
  Expression();
  ~Expression();
  Expression(const Expression& other);
  Expression(Expression&& other) noexcept;
  Expression& operator=(const Expression& other);
  Expression& operator=(Expression&& other) noexcept;

  // The placeholders it names, each once, in the order of their first mention.
  const std::vector<NameUse>& names() const { return names_; }
  // Where it first names the output's number, {#}, if it does.
  const std::optional<size_t>& number_place() const { return number_place_; }

  // Where the value of each of names() stands among a row's values, in their order.
  void Bind(std::vector<size_t> slots) { slots_ = std::move(slots); }

  // The value written as a computed placeholder holds it, from the row's values and its
  // output's number, into out in place of what it held. Only after Bind.
  Result<void, ComputeError> Compute(std::span<const std::string_view> values, long long number,
                                     std::string& out) const;
  // Whether the row is kept: the value is a number that is not 0. {#}, which a row's condition
  // cannot name (the caller refuses it), is 0 here.
  Result<bool, ComputeError> Holds(std::span<const std::string_view> values) const;

  // The expression written back, with every operation in parentheses, so that it parses to the
  // same expression.
  std::string Printed() const;

  struct Node;

 private:
  std::vector<Node> nodes_;  // the root last
  std::vector<NameUse> names_;
  std::vector<size_t> slots_;
  std::optional<size_t> number_place_;
};

}  // namespace seriesgen
