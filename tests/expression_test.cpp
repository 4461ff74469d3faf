/*
 * Checks the expression language from text to result: parsing, binding names to a row's slots,
 * computing, testing a condition and printing. Tests that need a value go through the helpers:
 * Parsed parses and binds, and Computed runs the bound expression on the row's values. Tests of
 * refusals, names and printing call Expression::Parse directly, since Parsed counts a refusal as a
 * failure. Most tests are tables walked by a loop, so a new case is usually one more line. Binding
 * must come before computing, with the slots in the order of names() and the values in the order
 * of the row.
 */
#include "compute/expression.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace seriesgen {
namespace {

// A row's values by name, in an order of their own, so that Bind must find each one.
using Row = std::vector<std::pair<std::string, std::string>>;

// Parses text and binds it to row. The expectations are EXPECT rather than ASSERT because a gtest
// ASSERT can't be used in a function that returns a value; hence the explicit return of an empty
// Expression after a failed parse.
Expression Parsed(std::string_view text, const Row& row = {}) {
  Result<Expression, ExpressionFault> parsed = Expression::Parse(text);
  // The message after << is evaluated just when the expectation fails, so error() is not asked of
  // a successful parse.
  EXPECT_TRUE(parsed.ok()) << text << ": at " << parsed.error().place << ": "
                           << parsed.error().reason;
  if (!parsed.ok()) return Expression();
  std::vector<size_t> slots;
  for (const NameUse& use : parsed->names()) {
    size_t slot = 0;
    while (slot < row.size() && row[slot].first != use.name) ++slot;
    EXPECT_LT(slot, row.size()) << text << ": no value of " << use.name;
    slots.push_back(slot);
  }
  // Slot i belongs to names()[i]. For {M} * {N} and the row MODE, X, N, M, S the names are M, N
  // and the slots 3, 2.
  parsed->Bind(std::move(slots));
  return std::move(*parsed);
}

// The views point into row's own strings, which the reference binding below keeps from being
// copied, so row must outlive the result.
std::vector<std::string_view> ValuesOf(const Row& row) {
  std::vector<std::string_view> values;
  for (const auto& [name, value] : row) values.push_back(value);
  return values;
}

// Computes text for one row; number is what {#} stands for. The empty default row suits texts
// without named placeholders, as {#} needs no slot.
Result<std::string, ComputeError> Computed(std::string_view text, const Row& row = {},
                                           long long number = 1) {
  const Expression expression = Parsed(text, row);
  // Compute must replace what out held: were it to append, this text would stay in front of the
  // result and the comparisons of values would fail.
  std::string out = "what out held before";
  const Result<void, ComputeError> computed = expression.Compute(ValuesOf(row), number, out);
  if (!computed.ok()) return computed.error();
  return out;
}

TEST(Expression, ComputesExactValuesAndKeepsTexts) {
  // X keeps a trailing zero to tell text from number: {X} gives 1.50 but {X}+0 gives 1.5, and {X}
  // equals 1.5 yet not the quoted "1.5".
  const Row row = {{"MODE", "fast"}, {"X", "1.50"}, {"N", "3"}, {"M", "-7"}, {"S", "abc"}};
  const struct {
    const char* text;
    // Compared as text, so the form counts as much as the amount: round(2, 3) must give 2.000, not
    // 2. A sign does not count toward pad's width, so -7 at width 3 is -007, while a decimal point
    // does, so 300.0 at width 6 is 0300.0.
    const char* value;
  } cases[] = {
      // Exact arithmetic, and each number written by one rule.
      {"0.1*3", "0.3"},
      {"26.85 + 273.15", "300"},
      {"0.1/3*3", "0.1"},
      {"1/3", "0.33333333333333333"},
      {"126/8*4", "63"},
      {"2 - 5", "-3"},
      {"1e-3 + 3.0E+8 + .5 + 5.", "300000005.501"},
      // ^ binds tightest, from the right, and takes a signed exponent; signs bind below it.
      {"2^-1", "0.5"},
      {"2^3^2", "512"},
      {"-2^2", "-4"},
      {"(-2)^2", "4"},
      {"2^-+-1", "2"},
      {"- -3", "3"},
      {"1 + 2 * 3 - 4 / 2", "5"},
      {"(1 + 2) * 3", "9"},
      // A placeholder alone is its text as it stands; arithmetic reads it as a number.
      {"{X}", "1.50"},
      {"{X}+0", "1.5"},
      {"+{X}", "1.5"},
      {"{S}", "abc"},
      {"{M} * {N}", "-21"},
      // Comparisons and conditions give 1 or 0; == with a quoted text compares bytes.
      {"{MODE} == \"fast\"", "1"},
      {"{MODE} != \"fast\"", "0"},
      {"{X} == \"1.5\"", "0"},
      {"{X} == 1.5", "1"},
      {"1/2 == \"0.5\"", "1"},
      {"\"a\"\"b\" == \"a\"\"b\"", "1"},
      {"{N} >= 3", "1"},
      {"{N} < 3", "0"},
      {"not 1 == 2", "1"},
      {"not not 5", "1"},
      {"1 < 2 and 3 > 4 or 5 <= 5", "1"},
      {"0 or 0", "0"},
      {"2 and 3", "1"},
      // Only the side that decides is computed.
      {"1 or 1/0", "1"},
      {"0 and 1/0", "0"},
      {"if(0, 1/0, 5)", "5"},
      {"if({N} > 2, \"big\", \"small\")", "big"},
      {"if({N} > 5, \"big\", \"small\")", "small"},
      {"if(1, {X}, 0)", "1.50"},
      {"\"say \"\"hi\"\"\"", "say \"hi\""},
      // Functions.
      {"min(3, {X}, 2)", "1.5"},
      {"max(3, {X}, 7, 2)", "7"},
      {"abs({M})", "7"},
      {"floor(-2.5) + ceil(2.1)", "0"},
      {"round(2, 3)", "2.000"},
      {"round(2.675, 2)", "2.68"},
      {"round({X}, 0)", "2"},
      {"round(1/3, 18)", "0.333333333333333333"},
      {"sig(123456, 2)", "120000"},
      {"sig(1/3, 3)", "0.333"},
      {"pad(7, 3)", "007"},
      {"pad(-7, 3)", "-007"},
      {"pad(round(300, 1), 6)", "0300.0"},
      {"pad({X}, 6)", "0001.5"},
      {"pad(12345, 3)", "12345"},
      {"pad(round(2, 2), 4) == \"2.00\"", "1"},
      {"round(2, 2) + 1", "3"},
      {"sqrt(2.25)", "1.5"},
      {"sqrt(2)", "1.4142135623730951"},
      {"{#}", "7"},
      {"{#} * 10 + pad({#}, 2)", "77"},
      // A quoted text is a text like a placeholder's, read as a number where one is needed.
      {"\"2\" * 3", "6"},
      {"pad(\"7\", 3)", "007"},
      {"if(\"1\", 2, 3)", "2"},
  };
  for (const auto& c : cases) {
    // {#} is 7 in these cases: {#} * 10 + pad({#}, 2) is 70 plus 07 read as a number, 77.
    const Result<std::string, ComputeError> computed = Computed(c.text, row, 7);
    // An assertion, because the next line reads the value, which a failed result does not have.
    ASSERT_TRUE(computed.ok()) << c.text;
    EXPECT_EQ(*computed, c.value) << c.text;
  }
}

TEST(Expression, RefusesWithThePlaceAndTheReason) {
  const struct {
    const char* text;
    // Counted in characters from 0. It marks what is at fault, not where parsing stopped: an
    // unclosed parenthesis is placed at its opening, a wrong count of arguments at the function's
    // name, an argument out of range at that argument, as 9 for the 19 in round(1, 19). Where a
    // text has two faults the first one reached is told: 1 + ) " is refused at the parenthesis,
    // not at the quote.
    size_t place;
    const char* reason;
  } cases[] = {
      {"", 0, "expected a value"},
      {"1 +", 3, "expected a value"},
      {"1 + * 2", 4, "expected a value"},
      {"(1 + 2", 0, "unclosed parenthesis"},
      {"min(1, 2", 3, "unclosed parenthesis"},
      {"(1 2)", 3, "expected )"},
      {"min(1 2)", 6, "expected , or )"},
      {"1 + 2)", 5, "unmatched parenthesis"},
      {"1 2", 2, "text after the expression"},
      {"foo(1)", 0, "unknown function foo"},
      {"2 * T", 4, "unknown word T, a placeholder is {T}"},
      {"1 + and", 4, "expected a value"},
      {"min + 1", 4, "expected ( after min"},
      {"1 < 2 < 3", 6, "comparisons do not chain"},
      {"1 == 2 != 3", 7, "comparisons do not chain"},
      {"if(1, 2)", 0, "if takes 3 arguments"},
      {"round(1)", 0, "round takes 2 arguments"},
      {"abs()", 0, "abs takes 1 argument"},
      {"sqrt(1, 2)", 0, "sqrt takes 1 argument"},
      {"1 + max(1)", 4, "max takes 2 or more arguments"},
      {"round(1, 19)", 9, "the decimals of round are a whole number from 0 to 18"},
      {"round(1, 2.0)", 9, "the decimals of round are a whole number from 0 to 18"},
      {"round(1, -1)", 9, "the decimals of round are a whole number from 0 to 18"},
      {"round(1, {D})", 9, "the decimals of round are a whole number from 0 to 18"},
      {"sig(1, 0)", 7, "the digits of sig are a whole number from 1 to 17"},
      {"sig(1, 18)", 7, "the digits of sig are a whole number from 1 to 17"},
      {"pad(1, 256)", 7, "the width of pad is a whole number from 1 to 255"},
      {"pad(1, 99999999999999999999)", 7, "the width of pad is a whole number from 1 to 255"},
      {"1 + \"a", 4, "unclosed quote"},
      {"\"a\"\" + 1", 0, "unclosed quote"},
      // A quoted text can never be a number.
      // Tokens refused themselves, where the parser reaches them.
      {"{X", 0, "unclosed placeholder"},
      {"{X{Y}", 0, "unclosed placeholder"},
      {"1 + {}", 4, "an empty placeholder"},
      {"1 = 2", 2, "unexpected character '='"},
      {"1 + 2 @", 6, "unexpected character '@'"},
      {"1\n", 1, "unexpected character"},
      {"1.2.3", 0, "malformed number"},
      {"2x", 0, "malformed number"},
      {"1e", 0, "malformed number"},
      {"1e+", 0, "malformed number"},
      {".", 0, "malformed number"},
      {"1e1001", 0, "a number of too many digits"},
      {"1 + ) \"", 4, "expected a value"},
  };
  for (const auto& c : cases) {
    const Result<Expression, ExpressionFault> parsed = Expression::Parse(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error().place, c.place) << c.text;
    EXPECT_EQ(parsed.error().reason, c.reason) << c.text;
  }
}

// Builds n copies of each, one after the other.
std::string Repeated(std::string_view piece, int n) {
  std::string text;
  // An n of zero or less gives an empty text.
  for (int i = 0; i < n; ++i) text += piece;
  return text;
}

TEST(Expression, RefusesNestingPastItsDepthWithoutOverflowingTheStack) {
  const int deepest = Expression::kDeepest;
  // Exactly kDeepest parentheses must still parse; one more is among the refused texts below.
  const std::string deep = Repeated("(", deepest) + "1" + Repeated(")", deepest);
  EXPECT_EQ(*Computed(deep), "1");
  // Signs reach the limit one earlier than parentheses: kDeepest - 1 of them parse and kDeepest
  // are refused. The expected -1 also needs an odd count of signs, so it holds while kDeepest is
  // even; with an odd kDeepest the result would be 1.
  EXPECT_EQ(*Computed(Repeated("-", deepest - 1) + "1"), "-1");
  // Depth is not just parentheses: chains such as 1+1+1 and 2^2^2 and nested calls count too. The
  // 10000 parentheses are never closed, yet the reason must be the nesting, which shows that
  // parsing stops at the limit instead of going on to the end of the text.
  const std::string too_deep[] = {
      Repeated("(", deepest + 1) + "1" + Repeated(")", deepest + 1),
      Repeated("(", 10000),
      Repeated("-", deepest) + "1",
      std::string("1").append(Repeated("+1", deepest)),
      std::string("2").append(Repeated("^2", deepest)),
      Repeated("abs(", deepest + 1) + "1" + Repeated(")", deepest + 1),
  };
  for (const std::string& text : too_deep) {
    const Result<Expression, ExpressionFault> parsed = Expression::Parse(text);
    ASSERT_FALSE(parsed.ok()) << text.substr(0, 40);
    EXPECT_EQ(parsed.error().reason, "nested too deeply") << text.substr(0, 40);
  }
}

TEST(Expression, NamesEachPlaceholderOnceAtItsFirstMention) {
  // B and A b are each mentioned twice, and {#} stands at 20, counting from 0. It must not appear
  // among the names, so two are left.
  const Result<Expression, ExpressionFault> parsed =
      Expression::Parse("{B} + {A b} * {B} + {#} + {A b}");
  ASSERT_TRUE(parsed.ok());
  ASSERT_EQ(parsed->names().size(), 2u);
  EXPECT_EQ(parsed->names()[0].name, "B");
  EXPECT_EQ(parsed->names()[0].place, 0u);
  EXPECT_EQ(parsed->names()[1].name, "A b");
  EXPECT_EQ(parsed->names()[1].place, 6u);
  EXPECT_EQ(parsed->number_place(), std::optional<size_t>(20));
  // Just {#} is the row's number; {##} leaves number_place empty.
  EXPECT_FALSE(Expression::Parse("{##}")->number_place().has_value());
}

// These texts all parse; their faults depend on values and show when computed. So 10^10000 fails
// here with kTooManyDigits, while the literal 1e1001 is already refused by Parse.
TEST(Expression, TellsTheRowsErrors) {
  const Row row = {{"S", "abc"}, {"E", ""}, {"Z", "0"}};
  const struct {
    const char* text;
    ComputeFault fault;
    // Empty for the other faults, and also for -{E}, where the offending text is itself empty; the
    // fault tells the two apart.
    const char* value;  // of a text that is no number
  } cases[] = {
      {"1/0", ComputeFault::kDivisionByZero, ""},
      {"1/{Z}", ComputeFault::kDivisionByZero, ""},
      {"{S} + 1", ComputeFault::kNotANumber, "abc"},
      {"\"fast\" * 2", ComputeFault::kNotANumber, "fast"},
      {"-{E}", ComputeFault::kNotANumber, ""},
      {"if({S}, 1, 2)", ComputeFault::kNotANumber, "abc"},
      {"{S} and 1", ComputeFault::kNotANumber, "abc"},
      {"{S} < 1", ComputeFault::kNotANumber, "abc"},
      {"{S} == 1", ComputeFault::kNotANumber, "abc"},
      {"pad({S}, 3)", ComputeFault::kNotANumber, "abc"},
      {"round(if(1, \"x\", 2), 1)", ComputeFault::kNotANumber, "x"},
      {"log(0)", ComputeFault::kLogOfNonPositive, ""},
      {"sqrt(-1)", ComputeFault::kSqrtOfNegative, ""},
      {"0^-1", ComputeFault::kZeroToNegativePower, ""},
      {"10^10000", ComputeFault::kTooManyDigits, ""},
      {"min(1, 2, 1/0)", ComputeFault::kDivisionByZero, ""},
  };
  for (const auto& c : cases) {
    const Result<std::string, ComputeError> computed = Computed(c.text, row);
    ASSERT_FALSE(computed.ok()) << c.text;
    EXPECT_EQ(computed.error().fault, c.fault) << c.text;
    EXPECT_EQ(computed.error().text, c.value) << c.text;
  }
}

// Any number but zero holds, so {N} / 4, which is 0.75, does. Holds is given no row number here,
// and {#} then reads as 0.
TEST(Expression, HoldsWhereTheConditionIsNotZero) {
  const Row row = {{"N", "3"}, {"S", "abc"}};
  const struct {
    const char* text;
    bool holds;
  } cases[] = {
      {"{N} > 2", true}, {"{N} > 3", false}, {"{N} - 3", false},
      {"{N} / 4", true}, {"{#} == 0", true},
  };
  for (const auto& c : cases) {
    const Result<bool, ComputeError> holds = Parsed(c.text, row).Holds(ValuesOf(row));
    ASSERT_TRUE(holds.ok()) << c.text;
    EXPECT_EQ(*holds, c.holds) << c.text;
  }
  // A condition that gives a text that is no number is an error, not false.
  const Result<bool, ComputeError> text = Parsed("{S}", row).Holds(ValuesOf(row));
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().fault, ComputeFault::kNotANumber);
  EXPECT_EQ(text.error().text, "abc");
}

// Printing adds the grouping but keeps each number as it was written: .5, 5., 1e-3 and 02 come
// back unchanged. Redundant parentheses go, while those in ((1 < 2)) < 3 leave one pair, without
// which the comparisons would chain and be refused.
TEST(Expression, PrintsEveryOperationInParenthesesAndParsesBackTheSame) {
  const struct {
    const char* text;
    const char* printed;
  } cases[] = {
      {"1+2*3", "(1 + (2 * 3))"},
      {"2^-1", "(2 ^ (-1))"},
      {"-2^2", "(-(2 ^ 2))"},
      {"2^3^2", "(2 ^ (3 ^ 2))"},
      {"1-2-3", "((1 - 2) - 3)"},
      {"not 1 == 2 or {A b} and +.5", "((not (1 == 2)) or ({A b} and (+.5)))"},
      {"if({#}>=1e-3,\"a\"\"b\",5.)", "if(({#} >= 1e-3), \"a\"\"b\", 5.)"},
      {"pad(round(sqrt({X}), 02), 6)", "pad(round(sqrt({X}), 02), 6)"},
      {"((1 < 2)) < 3", "((1 < 2) < 3)"},
      {"min( 1 ,\t2,3)", "min(1, 2, 3)"},
  };
  for (const auto& c : cases) {
    const Result<Expression, ExpressionFault> parsed = Expression::Parse(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed->Printed(), c.printed) << c.text;
    // The printed form must be stable: since it spells out all grouping, parsing it and printing
    // again to the same text shows that no operation changed its operands.
    const Result<Expression, ExpressionFault> again = Expression::Parse(parsed->Printed());
    ASSERT_TRUE(again.ok()) << c.printed;
    EXPECT_EQ(again->Printed(), c.printed);
  }
}

}  // namespace
}  // namespace seriesgen
