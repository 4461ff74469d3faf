// The pattern of -p: what it accepts and refuses, the directory it fixes, and the names it makes
// from a row, with the values made safe by the rules of either system.
#include "naming/name_pattern.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "reason.h"

namespace seriesgen::testing {
namespace {

std::string Read(const std::string& text, NamePattern& pattern,
                 NameRules rules = NameRules::kPosix) {
  Parsed<NamePattern> read = ReadNamePattern(text, rules);
  pattern = read.ok() ? std::move(*read) : NamePattern{};
  return ReasonOf(read);
}

// What is wrong with a name by its code and fields: "no file {A} '..'", "too long {A} 256",
// "device {A} 'con'".
std::string FaultOf(const NameFault& fault) {
  switch (fault.kind) {
    case NameFault::Kind::kNoFile:
      return "no file " + fault.component + " '" + fault.made + "'";
    case NameFault::Kind::kTooLong:
      return "too long " + fault.component + " " + std::to_string(fault.made.size());
    case NameFault::Kind::kDevice:
      return "device " + fault.component + " '" + fault.made + "'";
  }
  return "?";
}

// The name of output `number`, or what is wrong with it, for a pattern of placeholders A and B.
std::string Name(const std::string& text, long long number, std::vector<std::string_view> values,
                 NameRules rules = NameRules::kPosix, int width = 3) {
  NamePattern pattern;
  const std::string read = Read(text, pattern, rules);
  if (!read.empty()) return "bad pattern: " + read;
  std::vector<size_t> slots;
  for (const NameComponent& component : pattern.components) {
    for (const NamePiece& piece : component.pieces) {
      if (piece.kind == NamePiece::Kind::kValue) slots.push_back(piece.text == "A" ? 0 : 1);
    }
  }
  std::string name;
  const Result<void, NameFault> made = MakeName(pattern, width, number, values, slots, rules, name);
  return made.ok() ? name : "refused: " + FaultOf(made.error());
}

// A divisor is plain decimal digits: a sign, a hexadecimal prefix or a number too large is
// refused. A pattern also needs something that tells its outputs apart. {#/1000} alone does not,
// as it is the same for 1000 numbers in a row, and neither does {{#}}, which is the literal text
// {#}.
TEST(NamePattern, RefusesWhatIsMalformed) {
  const struct {
    std::string pattern;
    const char* says;
  } cases[] = {
      {"", "it is empty"},
      {"runs/{#", "a '{' that is not closed"},
      {"runs/{A{#}}", "a '{' that is not closed"},
      {"runs/{}", "an empty {}"},
      {"runs/}{#}", "a '}' that closes nothing"},
      {"{#/1}", "{#/1} is no {#} or {#/K}"},
      {"{#/}", "{#/} is no {#}"},
      {"{#/+5}/{#}", "{#/+5} is no {#}"},
      {"{#/0x10}/{#}", "{#/0x10} is no {#}"},
      {"{#/99999999999999999999}/{#}", "is no {#}"},
      {"{#x}", "{#x} is no {#}"},
      {"runs/INCAR", "neither {#} nor a value"},
      {"runs/{#/1000}/INCAR", "neither {#} nor a value"},
      {"runs/{{#}}", "neither {#} nor a value"},
      {"runs/{#}/", "ends in a separator"},
      {std::string(256, 'x') + "/{#}", "longer than 255 bytes"},
  };
  for (const auto& c : cases) {
    NamePattern pattern;
    const std::string wrong = Read(c.pattern, pattern);
    // The messages say more than the table does, so each is searched for its telling part.
    EXPECT_NE(wrong.find(c.says), std::string::npos) << c.pattern << ": " << wrong;
  }
  // The longest component that is accepted, one byte below the 256 refused above.
  NamePattern pattern;
  EXPECT_EQ(Read(std::string(255, 'x') + "/{#}", pattern), "");
}

// Only whole components before the first one with a token are fixed: "a/b{#}" fixes "a", as the b
// belongs to a name that varies. Doubled braces are literal text and no token, so "x{{y}}" is a
// fixed directory named "x{y}".
TEST(NamePattern, FixesTheDirectoriesBeforeTheFirstToken) {
  const struct {
    const char* pattern;
    const char* fixed;
    const char* root;
  } cases[] = {
      {"runs/{#}/INCAR", "runs", ""},
      {"{A}/INCAR", "", ""},
      {"a/b{#}", "a", ""},
      {"a/b/c{#}.dat", "a/b", ""},
      {"{#}", "", ""},
      {"x{{y}}/{#}", "x{y}", ""},
      {"../up/{#}", "../up", ""},
      {"/scratch/runs/{#}/in", "/scratch/runs", "/"},
      {"/{#}", "/", "/"},
  };
  for (const auto& c : cases) {
    NamePattern pattern;
    ASSERT_EQ(Read(c.pattern, pattern), "") << c.pattern;
    EXPECT_EQ(pattern.FixedDirectory(), c.fixed) << c.pattern;
    EXPECT_EQ(pattern.root, c.root) << c.pattern;
  }
  // The rules are an argument and do not follow the system the test runs on, so the drive and the
  // backslash are tested anywhere.
  NamePattern windows;
  ASSERT_EQ(Read("C:\\runs\\{#}", windows, NameRules::kWindows), "");
  EXPECT_EQ(windows.root, "C:\\");
  EXPECT_EQ(windows.FixedDirectory(), "C:\\runs");
}

// The width is a minimum, so 1000 at width 3 keeps its four digits. A bucket is the number divided
// by K, rounded down and padded to the same width: 999 / 1000 gives 000, 1000 / 1000 gives 001,
// and 40000 / 1000 at width 5 gives 00040.
TEST(NamePattern, MakesTheNumberTheBucketsTheValuesAndTheBraces) {
  EXPECT_EQ(Name("runs/{#}/INCAR", 7, {}), "runs/007/INCAR");
  EXPECT_EQ(Name("runs/{#}/INCAR", 7, {}, NameRules::kPosix, 1), "runs/7/INCAR");
  EXPECT_EQ(Name("runs/{#/1000}/{#}.dat", 999, {}), "runs/000/999.dat");
  EXPECT_EQ(Name("runs/{#/1000}/{#}.dat", 1000, {}), "runs/001/1000.dat");
  EXPECT_EQ(Name("runs/{#/1000}/{#}.dat", 40000, {}, NameRules::kPosix, 5), "runs/00040/40000.dat");
  EXPECT_EQ(Name("T{A}_P{B}.inp", 1, {"300", "1.5"}), "T300_P1.5.inp");
  EXPECT_EQ(Name("{B}/{A}/{A}", 1, {"x", "y"}), "y/x/x");
  // Read from the left as "{{", "{A}" and "}}": a literal brace on either side of the value.
  EXPECT_EQ(Name("{{{A}}}/{#}", 2, {"v", ""}), "{v}/002");
  EXPECT_EQ(Name("{A}", 1, {"héllo wörld.v2"}), "héllo wörld.v2");
}

TEST(NamePattern, MakesEveryValueSafeForAName) {
  EXPECT_EQ(Name("{A}", 1, {"a/b"}), "a_b");
  // The length is given because a view made from the literal alone would end at its zero byte.
  // Each of the four control bytes becomes one underscore.
  EXPECT_EQ(Name("{A}", 1, {std::string_view("a\0b\x01\x1f\x7f", 6)}), "a_b___");
  EXPECT_EQ(Name("{A}", 1, {"a\\b:c*d?e\"f<g>h|i"}), "a\\b:c*d?e\"f<g>h|i");
  EXPECT_EQ(Name("{A}", 1, {"a\\b:c*d?e\"f<g>h|i"}, NameRules::kWindows), "a_b_c_d_e_f_g_h_i");
  // Windows drops a dot or space at the end of a name; one that the pattern writes is its own.
  EXPECT_EQ(Name("{A}", 1, {"x. ."}, NameRules::kWindows), "x___");
  // Here the value's dot is not at the end of the name, so it stays.
  EXPECT_EQ(Name("{A}.", 1, {"x."}, NameRules::kWindows), "x..");
  // The empty {B} leaves the dot of {A} last, so the end is judged on the joined component and not
  // on the last piece.
  EXPECT_EQ(Name("{A}{B}", 1, {"x.", ""}, NameRules::kWindows), "x_");
  EXPECT_EQ(Name("{A}", 1, {"x."}), "x.");
}

TEST(NamePattern, RefusesAComponentThatAValueMakesUnusable) {
  const struct {
    const char* pattern;
    std::string value;
    NameRules rules;
    const char* says;
  } cases[] = {
      {"{A}/INCAR", "..", NameRules::kPosix, "no file {A} '..'"},
      {"{A}/INCAR", ".", NameRules::kPosix, "no file {A} '.'"},
      {"run/{A}{B}/x", "", NameRules::kPosix, "no file {A}{B} ''"},
      {"{A}", std::string(256, 'v'), NameRules::kPosix, "too long {A} 256"},
      {"x{A}", std::string(255, 'v'), NameRules::kPosix, "too long x{A} 256"},
      {"{A}", "con", NameRules::kWindows, "device {A} 'con'"},
      {"{A}.inp", "COM1", NameRules::kWindows, "device {A}.inp 'COM1.inp'"},
      {"{A}", "LPT9", NameRules::kWindows, "device {A} 'LPT9'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Name(c.pattern, 1, {c.value, ""}, c.rules), "refused: " + std::string(c.says))
        << c.pattern << " " << c.value;
  }
  // What is no device's name, and what only Windows refuses.
  EXPECT_EQ(Name("{A}", 1, {"CONSOLE"}, NameRules::kWindows), "CONSOLE");
  EXPECT_EQ(Name("{A}", 1, {"COM0"}, NameRules::kWindows), "COM0");
  EXPECT_EQ(Name("{A}", 1, {"con"}), "con");
  EXPECT_EQ(Name("{A}", 1, {std::string(255, 'v')}), std::string(255, 'v'));
}

// The number makes a component too long, or on Windows a device's name, for some rows only.
TEST(NamePattern, RefusesAComponentThatTheNumberMakesUnusable) {
  const std::string longest(252, 'x');
  EXPECT_EQ(Name(longest + "{#}", 999, {}), longest + "999");
  EXPECT_EQ(Name(longest + "{#}/in", 1000, {}), "refused: too long " + longest + "{#} 256");
  EXPECT_EQ(Name("LPT{#}/in", 3, {}, NameRules::kWindows, 1), "refused: device LPT{#} 'LPT3'");
  EXPECT_EQ(Name("LPT{#}/in", 10, {}, NameRules::kWindows, 1), "LPT10/in");
  EXPECT_EQ(Name("LPT{#}/in", 3, {}, NameRules::kPosix, 1), "LPT3/in");
}

// Where the names differ by their numbers alone, a resolved path's end gives the number back.
TEST(NamePattern, ReadsTheNumberBackFromTheEndOfAPath) {
  // The path is matched from its end, so a resolved path may lie elsewhere:
  // "/real/place/007/INCAR" gives 7 without any "runs". The digits must be those the number would
  // be written with: at width 3, 7 is 007 and not 07, while 1234 is longer than the width and
  // still read.
  const struct {
    const char* pattern;
    const char* path;
    std::optional<long long> number;
  } cases[] = {
      {"runs/{#}/INCAR", "/real/place/007/INCAR", 7},
      {"runs/{#/1000}/r{#}.dat", "/x/001/r1234.dat", 1234},
      {"runs/{#}/INCAR", "/x/07/INCAR", std::nullopt},    // not padded as the width pads
      {"runs/{#}/INCAR", "/x/007/OUTCAR", std::nullopt},  // another file
      {"runs/{#}/INCAR", "/x/000/INCAR", std::nullopt},   // no output's number
      {"r{#}.dat", "/x/r.dat", std::nullopt},
      {"r{#}.dat", "/x/r12a.dat", std::nullopt},
      {"{#}/{#/10}", "/x/001/000", std::nullopt},  // no number to read: kept instead
      {"{A}/{#}", "/x/a/001", std::nullopt},       // a value: kept instead
      {"{#}/../x", "/x", std::nullopt},            // "..": kept instead
  };
  for (const auto& c : cases) {
    NamePattern pattern;
    ASSERT_EQ(Read(c.pattern, pattern), "") << c.pattern;
    EXPECT_EQ(pattern.NumberAtEnd(c.path, 3), c.number) << c.pattern << " " << c.path;
  }
}

// The order is that of first appearance, B before A, and {#} is not among them.
TEST(NamePattern, ListsItsPlaceholdersOnceEach) {
  NamePattern pattern;
  ASSERT_EQ(Read("{B}/{A}_{B}/{#}", pattern), "");
  EXPECT_EQ(pattern.Placeholders(), (std::vector<std::string>{"B", "A"}));
}

}  // namespace
}  // namespace seriesgen::testing
