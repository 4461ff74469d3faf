// Reads arbitrary bytes as an expression of a computed value. A refusal must name a place in the
// text and a reason; an expression read must print as a text that reads back as the same
// expression: printed alike, naming the same placeholders, and computing the same value or the
// same row's error, for a row of values chosen from the names.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compute/expression.h"
#include "fuzz_check.h"

namespace {

using seriesgen::ComputeError;
using seriesgen::Expression;
using seriesgen::ExpressionFault;
using seriesgen::Result;
using seriesgen::fuzzing::Require;

// Pieces of an expression, so that a few bytes make many forms.
constexpr std::string_view kTokens[] = {
    "{X}",     "{Y}",  "{#}",  "(",      ")",    ",",      ",",      "+",      "-",     "*",
    "/",       "^",    "==",   "!=",     "<",    "<=",     ">",      ">=",     " and ", " or ",
    "not ",    "if(",  "min(", "max(",   "abs(", "floor(", "ceil(",  "round(", "sig(",  "pad(",
    "sqrt(",   "exp(", "log(", "log10(", "sin(", "cos(",   "tan(",   "0",      "1",     "2",
    "3",       "18",   "0.5",  ".5",     "5.",   "1e-3",   "3.0E+8", "1e999",  "\"a\"", "\"\"\"\"",
    "\"1.5\"", " ",    "\t",   "{",      "}",    "\"",     "x",      "e",      ".",     "="};

std::string FromTokens(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    text += kTokens[static_cast<unsigned char>(c) % (sizeof kTokens / sizeof kTokens[0])];
  }
  return text;
}

// The values of a row: each name's chosen by its length, among numbers, a text and nothing.
constexpr std::string_view kValues[] = {"1.50", "-2", "abc", "0", "1e-3", "", "+7", "2.5e1"};

std::vector<std::string_view> RowFor(Expression& expression) {
  std::vector<std::string_view> values;
  std::vector<size_t> slots;
  for (const seriesgen::NameUse& use : expression.names()) {
    slots.push_back(values.size());
    values.push_back(kValues[use.name.size() % (sizeof kValues / sizeof kValues[0])]);
  }
  expression.Bind(std::move(slots));
  return values;
}

// What computing gives, as the check compares it: the value, or the error's fault and text.
std::string Outcome(const Expression& expression, const std::vector<std::string_view>& values) {
  std::string out;
  const Result<void, ComputeError> computed = expression.Compute(values, 3, out);
  if (computed.ok()) return "value " + out;
  return "error " + std::to_string(static_cast<int>(computed.error().fault)) + " " +
         computed.error().text;
}

void Check(std::string_view text) {
  Result<Expression, ExpressionFault> parsed = Expression::Parse(text);
  if (!parsed.ok()) {
    Require(parsed.error().place <= text.size(), "a refusal's place lies in the text");
    Require(!parsed.error().reason.empty(), "a refusal has a reason");
    return;
  }
  const std::string printed = parsed->Printed();
  Result<Expression, ExpressionFault> again = Expression::Parse(printed);
  Require(again.ok(), "the printed expression reads back");
  Require(again->Printed() == printed, "the printed expression prints back the same");
  Require(again->number_place().has_value() == parsed->number_place().has_value(),
          "the same use of {#}");
  Require(again->names().size() == parsed->names().size(), "the same placeholders");
  for (size_t i = 0; i < parsed->names().size(); ++i) {
    Require(again->names()[i].name == parsed->names()[i].name, "the same placeholders");
  }
  const std::vector<std::string_view> values = RowFor(*parsed);
  static_cast<void>(RowFor(*again));
  Require(Outcome(*parsed, values) == Outcome(*again, values), "the same value");
}

}  // namespace

// The first byte chooses: with its low bit, the rest is read as tokens rather than taken as it
// is.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view rest = seriesgen::fuzzing::Rest(data, size, 1);
  Check((data[0] & 1) != 0 ? FromTokens(rest) : std::string(rest));
  return 0;
}
