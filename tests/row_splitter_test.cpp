// Table lines split into fields with every kind of separator, quoted fields and their faults,
// comment and header lines, the names of columns and placeholders, and manifest fields that split
// back into the values they were made from.
#include "rows/row_splitter.h"

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "gtest/gtest.h"
#include "reason.h"
#include "row_splitter_reference.h"

namespace seriesgen::testing {
namespace {

using Fields = std::vector<std::string>;

// The first member is the separating byte and the second switches to blanks mode, in which runs of
// spaces and tabs separate. The reference splitter ignores the byte in that mode.
constexpr Separator kComma{',', false};
constexpr Separator kSemicolon{';', false};
constexpr Separator kTab{'\t', false};
constexpr Separator kHash{'#', false};
constexpr Separator kBlanks{' ', true};

TEST(ParseSeparator, TakesOneByteTheWordTabOrASpaceForBlanks) {
  struct Case {
    std::string text;
    std::optional<Separator> expected;
  };
  // The word tab and the tab byte give the same separator. A quote and the line ends are refused,
  // though each is a single byte, and so is a backslash followed by t, which is two bytes and not
  // a tab.
  const Case cases[] = {
      {",", kComma},        {";", kSemicolon},     {"tab", kTab},
      {"\t", kTab},         {" ", kBlanks},        {"|", Separator{'|', false}},
      {"#", kHash},         {"", std::nullopt},    {",,", std::nullopt},
      {"  ", std::nullopt}, {"TAB", std::nullopt}, {"\\t", std::nullopt},
      {"\"", std::nullopt}, {"\n", std::nullopt},  {"\r", std::nullopt},
  };
  for (const Case& c : cases) {
    const Parsed<Separator> read = ParseSeparator(c.text);
    // The result is turned into an optional so that a refusal, whatever its reason, compares equal
    // to nullopt.
    EXPECT_EQ(read.ok() ? std::optional(*read) : std::nullopt, c.expected) << '"' << c.text << '"';
  }
}

TEST(DetectSeparator, PrefersTabThenCommaThenSemicolonThenBlanks) {
  struct Case {
    std::string header;
    Separator expected;
  };
  // Each header but the last three holds more than one candidate, so the choice depends on rank
  // and not on which byte comes first or most often. A header with no tab, comma or semicolon
  // falls back to blanks, even when it is empty.
  const Case cases[] = {
      {"a\tb,c;d", kTab}, {"a,b;c d", kComma}, {"a;b c", kSemicolon},
      {"# a b", kBlanks}, {"a", kBlanks},      {"", kBlanks},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectSeparator(c.header), c.expected) << c.header;
}

// Default construction leaves the optional empty, which stands for no fault in the tables below.
constexpr std::optional<RowFault::Kind> kSplit;
constexpr RowFault::Kind kUnclosedQuote = RowFault::Kind::kUnclosedQuote;
constexpr RowFault::Kind kTextAfterQuote = RowFault::Kind::kTextAfterQuote;

struct SplitCase {
  std::string line;
  Separator sep;
  std::optional<RowFault::Kind> fault;  // kSplit for a line that splits
  Fields fields;                        // when it does
};

// The fault that split refused with, or kSplit.
std::optional<RowFault::Kind> FaultOf(const Result<void, RowFault>& split) {
  if (split.ok()) return kSplit;
  return split.error().kind;
}

// All cases go through one vector, so that a string left over from a longer row shows.
void ExpectSplits(const std::vector<SplitCase>& cases) {
  Fields fields;
  for (const SplitCase& c : cases) {
    const std::optional<RowFault::Kind> fault = FaultOf(SplitRow(c.line, c.sep, fields));
    EXPECT_EQ(fault, c.fault) << c.line;
    // The fields are compared only when the line split as expected. What SplitRow leaves in them
    // after a fault is not checked, so callers should not rely on it.
    if (!fault && !c.fault) {
      EXPECT_EQ(fields, c.fields) << c.line;
    }
  }
}

TEST(SplitRow, WithOneByteTakesFieldsAsTheyStand) {
  // With a single byte, n separators give n + 1 fields: two tabs give three empty fields, and an
  // empty line is one empty field. Spaces belong to the value and are kept.
  ExpectSplits({
      {"a,b,c", kComma, kSplit, {"a", "b", "c"}},
      {"a,,b", kComma, kSplit, {"a", "", "b"}},
      {"", kComma, kSplit, {""}},
      {"a,", kComma, kSplit, {"a", ""}},
      {",", kComma, kSplit, {"", ""}},
      {" a , b ", kComma, kSplit, {" a ", " b "}},
      {"   ", kComma, kSplit, {"   "}},
      {"a;b,c", kSemicolon, kSplit, {"a", "b,c"}},
      {";a", kSemicolon, kSplit, {"", "a"}},
      {"a b\tc d", kTab, kSplit, {"a b", "c d"}},
      {"\t\t", kTab, kSplit, {"", "", ""}},
  });
}

TEST(SplitRow, InBlanksModeRunsOfSpacesAndTabsSeparate) {
  // Blanks at either end make no field, so an empty or blank line has none at all, unlike the
  // single empty field it gives with a comma.
  ExpectSplits({
      {"a b", kBlanks, kSplit, {"a", "b"}},
      {"  a \t\t b\t", kBlanks, kSplit, {"a", "b"}},
      {"\ta", kBlanks, kSplit, {"a"}},
      {"a,b;c", kBlanks, kSplit, {"a,b;c"}},
      {"", kBlanks, kSplit, {}},
      {" \t ", kBlanks, kSplit, {}},
  });
}

TEST(SplitRow, AFieldThatStartsWithAQuoteIsQuoted) {
  // A quote opens a quoted field only as its first byte; after a letter or a blank it is ordinary
  // text in comma mode. Inside a quoted field two quotes stand for one, so "say ""hi""" becomes
  // say "hi". In blanks mode a pair of quotes is how a row can hold an empty field.
  ExpectSplits({
      {R"("a,b",c)", kComma, kSplit, {"a,b", "c"}},
      {R"("say ""hi""",x)", kComma, kSplit, {R"(say "hi")", "x"}},
      {R"("""")", kComma, kSplit, {"\""}},
      {R"("",a)", kComma, kSplit, {"", "a"}},
      {R"(a,"")", kComma, kSplit, {"a", ""}},
      {R"("a",)", kComma, kSplit, {"a", ""}},
      {R"(" a ")", kComma, kSplit, {" a "}},
      {R"(a"b,c")", kComma, kSplit, {R"(a"b)", R"(c")"}},  // a quote in mid-field
      {R"( "a",b)", kComma, kSplit, {R"( "a")", "b"}},     // a blank comes first
      {"\"a;b\";c", kSemicolon, kSplit, {"a;b", "c"}},
      {"\"a\tb\"\tc", kTab, kSplit, {"a\tb", "c"}},
      {R"( "a  b"	"c" )", kBlanks, kSplit, {"a  b", "c"}},
      {R"("" x)", kBlanks, kSplit, {"", "x"}},
      {R"(a"b c)", kBlanks, kSplit, {R"(a"b)", "c"}},
  });
}

TEST(SplitRow, RefusesAnUnclosedQuoteAndTextAfterAClosingQuote) {
  // After a closing quote only a separator or the end of the line may follow, so with a comma even
  // the blank in "a" ,c is a fault. In blanks mode that same blank would end the field.
  ExpectSplits({
      {R"(")", kComma, kUnclosedQuote, {}},
      {R"("a,b)", kComma, kUnclosedQuote, {}},
      {R"(a,"b"")", kComma, kUnclosedQuote, {}},  // the last quote is doubled
      {R"(  "a b)", kBlanks, kUnclosedQuote, {}},
      {R"("a"b,c)", kComma, kTextAfterQuote, {}},
      {R"("a" ,c)", kComma, kTextAfterQuote, {}},
      {R"("a","b"x)", kComma, kTextAfterQuote, {}},
      {R"("a"b)", kBlanks, kTextAfterQuote, {}},
      {"\"a\",b", kSemicolon, kTextAfterQuote, {}},
      {R"("a"x "b)", kComma, kTextAfterQuote, {}},  // the first fault counts
  });
}

TEST(SplitRow, ReusesTheStringsOfEarlierRows) {
  Fields fields;
  // A hundred bytes are more than common string implementations keep inside the object, so the
  // data lies on the heap. If the shorter second row reuses that storage, the addresses stay the
  // same; new strings would show as other pointers.
  ASSERT_TRUE(SplitRow(std::string(100, 'a') + "," + std::string(100, 'b'), kComma, fields).ok());
  const char* const first = fields[0].data();
  const char* const second = fields[1].data();
  ASSERT_TRUE(SplitRow("\"c\",d", kComma, fields).ok());
  EXPECT_EQ(fields, (Fields{"c", "d"}));
  EXPECT_EQ(fields[0].data(), first);
  EXPECT_EQ(fields[1].data(), second);
}

// Every line of up to 6 bytes made of a letter, the separator, a quote, a space and a tab.
TEST(SplitRow, AgreesWithTheReferenceOnEveryShortLine) {
  for (char sep : {',', ';', '\t', ' ', '#'}) {
    // When the separator is a space, a comma takes its place so that the alphabet still has an
    // ordinary byte besides the letter. With a tab as separator, the tab stands in it twice and
    // some lines are tried again.
    const std::string alphabet = {'a', sep == ' ' ? ',' : sep, '"', ' ', '\t'};
    // There are 5 to the power of length lines of each length, from 1 empty line to 15625 of six
    // bytes, which makes 19531 for each separator.
    size_t lines = 1;  // of the length
    for (size_t length = 0; length <= 6; ++length, lines *= alphabet.size()) {
      for (size_t number = 0; number < lines; ++number) {
        // SplitAgreesWithReference reads the first byte as the separator and the rest as the line,
        // so a space here selects blanks mode.
        std::string input(1, sep);
        // The number is read as digits in base 5, the lowest first, each choosing one byte. For
        // length 2, number 7 gives 7 % 5 = 2, a quote, and then 1, the separator.
        for (size_t rest = number, i = 0; i < length; ++i, rest /= alphabet.size()) {
          input += alphabet[rest % alphabet.size()];
        }
        EXPECT_TRUE(
            SplitAgreesWithReference(reinterpret_cast<const uint8_t*>(input.data()), input.size()))
            << "separator '" << sep << "' line '" << input.substr(1) << "'";
      }
    }
  }
}

TEST(ColumnLines, CommentsAndEmptyRowsDependOnTheSeparator) {
  struct Case {
    std::string line;
    Separator sep;
    bool comment;
    bool empty;
  };
  // Both ; and # mark a comment, except the one that is itself the separator, since it then ends
  // an empty first field. Leading blanks before the mark are skipped only in blanks mode. Likewise
  // a line of blanks is an empty row only there; with a comma or a tab it holds fields.
  const Case cases[] = {
      {"; note", kComma, true, false},
      {"# note", kComma, true, false},
      {"#", kTab, true, false},
      {" ; note", kComma, false, false},  // a field of " ; note"
      {";a;b", kSemicolon, false, false},
      {"#a;b", kSemicolon, true, false},
      {"#a#b", kHash, false, false},
      {";a#b", kHash, true, false},
      {" \t# note", kBlanks, true, false},
      {" ;", kBlanks, true, false},
      {"a;b", kComma, false, false},
      {"", kComma, false, true},
      {"", kBlanks, false, true},
      {" \t", kBlanks, false, true},
      {" \t", kComma, false, false},
      {" \t", kTab, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsColumnComment(c.line, c.sep), c.comment) << c.line;
    EXPECT_EQ(IsEmptyRow(c.line, c.sep), c.empty) << c.line;
  }
}

TEST(HeaderFields, DropsTheMarkOfACommentedHeader) {
  struct Case {
    std::string line;
    Separator sep;
    Fields names;
  };
  // One # and the blanks after it are dropped before the names are split, so ##T keeps its second
  // mark. With # as the separator nothing is dropped, and #T#P starts with an empty name.
  const Case cases[] = {
      {"T,P", kComma, {"T", "P"}},
      {"# T,P", kComma, {"T", "P"}},
      {"#\t T P", kBlanks, {"T", "P"}},
      {"  # T P", kBlanks, {"T", "P"}},
      {"# T\tP", kTab, {"T", "P"}},
      {"#T;P", kSemicolon, {"T", "P"}},
      {"#T#P", kHash, {"", "T", "P"}},
      {"##T", kComma, {"#T"}},
      {"# \"a,b\",,c", kComma, {"a,b", "", "c"}},
      {"#", kBlanks, {}},
  };
  Fields names;
  for (const Case& c : cases) {
    ASSERT_TRUE(HeaderFields(c.line, c.sep, names).ok()) << c.line;
    EXPECT_EQ(names, c.names) << c.line;
  }
  // The mark goes first, so the quote after it opens a field, and the fault of the split is passed
  // on.
  EXPECT_EQ(FaultOf(HeaderFields("# \"T,P", kComma, names)), kUnclosedQuote);
}

TEST(RepeatedName, FindsANonEmptyNameGivenTwice) {
  struct Case {
    Fields names;
    const char* repeated;  // nullptr for none
  };
  // Empty names do not count as repeated, so several columns may go without one. For a, b, b, a
  // the answer is b, whose second use comes before that of a.
  const Case cases[] = {
      {{"T", "P", "V"}, nullptr}, {{"T", "", ""}, nullptr},    {{}, nullptr},
      {{"T", "P", "T"}, "T"},     {{"a", "b", "b", "a"}, "b"},
  };
  for (const Case& c : cases) {
    const std::string* repeated = RepeatedName(c.names);
    if (c.repeated == nullptr) {
      EXPECT_EQ(repeated, nullptr) << (repeated ? *repeated : "");
    } else {
      // ASSERT_NE leaves the test here when no name was found, as the next line would read through
      // a null pointer.
      ASSERT_NE(repeated, nullptr) << c.repeated;
      EXPECT_EQ(*repeated, c.repeated);
    }
  }
}

TEST(ParsePlaceholderList, RefusesEmptyAndRepeatedNames) {
  struct Case {
    std::string text;
    Fields names;      // when the list is taken
    const char* says;  // when it is refused
  };
  const char* const kEmpty = "a placeholder is empty";
  // The list is split at commas alone and blanks stay in the name, so "T, P" gives " P". An empty
  // text counts as one empty placeholder, not as an empty list.
  const Case cases[] = {
      {"XX", {"XX"}, ""},
      {"T,P,V", {"T", "P", "V"}, ""},
      {"T, P", {"T", " P"}, ""},
      {"", {}, kEmpty},
      {",T", {}, kEmpty},
      {"T,", {}, kEmpty},
      {"T,,P", {}, kEmpty},
      {"T,P,T", {}, "a placeholder is given twice"},
      {"A,B,B", {}, "a placeholder is given twice"},
  };
  for (const Case& c : cases) {
    const Parsed<Fields> listed = ParsePlaceholderList(c.text);
    EXPECT_EQ(ReasonOf(listed), c.says) << c.text;
    if (listed.ok()) {
      EXPECT_EQ(*listed, c.names) << c.text;
    }
  }
}

TEST(AppendCsvField, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string value, expected;
  };
  // Only a comma, a quote or a line end brings quotes around the value, and quotes inside are
  // doubled. Blanks, tabs and semicolons stay bare, as the field is meant for a line separated by
  // commas.
  const Case cases[] = {
      {"plain", "plain"},
      {"", ""},
      {" a b;c\t", " a b;c\t"},
      {"a,b", R"("a,b")"},
      {R"(say "hi")", R"("say ""hi""")"},
      {"\"", R"("""")"},
      {"a\nb", "\"a\nb\""},
      {"a\r", "\"a\r\""},
  };
  for (const Case& c : cases) {
    // The line starts with text to show that the field is added at its end and that the call
    // writes no separator of its own.
    std::string line = "x,";
    AppendCsvField(line, c.value);
    EXPECT_EQ(line, "x," + c.expected) << c.value;
  }
}

TEST(AppendCsvField, SplitsBackIntoTheValues) {
  // Values that could be mistaken for syntax: an empty first field, a lone comma, quotes at the
  // start and in the middle, and comment marks. The value "q" with its quotes is written as
  // """q""" and must come back with one pair.
  const Fields values = {"", "a,b", R"("q")", R"(mid"quote)", " blank ", ",", "\"\"", "#;"};
  std::string line;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ',';
    AppendCsvField(line, values[i]);
  }
  Fields fields;
  ASSERT_TRUE(SplitRow(line, kComma, fields).ok()) << line;
  EXPECT_EQ(fields, values) << line;
}

}  // namespace
}  // namespace seriesgen::testing
