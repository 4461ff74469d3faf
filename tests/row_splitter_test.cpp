// Table lines split into fields with every kind of separator, quoted fields and their faults,
// comment and header lines, the names of columns and placeholders, and manifest fields that split
// back into the values they were made from.
#include "rows/row_splitter.h"

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "gtest/gtest.h"
#include "row_splitter_reference.h"

namespace seriesgen::testing {
namespace {

using Fields = std::vector<std::string>;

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
  const Case cases[] = {
      {",", kComma},        {";", kSemicolon},     {"tab", kTab},
      {"\t", kTab},         {" ", kBlanks},        {"|", Separator{'|', false}},
      {"#", kHash},         {"", std::nullopt},    {",,", std::nullopt},
      {"  ", std::nullopt}, {"TAB", std::nullopt}, {"\\t", std::nullopt},
      {"\"", std::nullopt}, {"\n", std::nullopt},  {"\r", std::nullopt},
  };
  for (const Case& c : cases) {
    const Parsed<Separator> read = ParseSeparator(c.text);
    EXPECT_EQ(read.ok() ? std::optional(*read) : std::nullopt, c.expected) << '"' << c.text << '"';
  }
}

TEST(DetectSeparator, PrefersTabThenCommaThenSemicolonThenBlanks) {
  struct Case {
    std::string header;
    Separator expected;
  };
  const Case cases[] = {
      {"a\tb,c;d", kTab}, {"a,b;c d", kComma}, {"a;b c", kSemicolon},
      {"# a b", kBlanks}, {"a", kBlanks},      {"", kBlanks},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectSeparator(c.header), c.expected) << c.header;
}

struct SplitCase {
  std::string line;
  Separator sep;
  RowStatus status;
  Fields fields;  // when status is kOk
};

// All cases go through one vector, so that a string left over from a longer row shows.
void ExpectSplits(const std::vector<SplitCase>& cases) {
  Fields fields;
  for (const SplitCase& c : cases) {
    const RowStatus status = SplitRow(c.line, c.sep, fields);
    EXPECT_EQ(status, c.status) << c.line;
    if (status == RowStatus::kOk && c.status == RowStatus::kOk) {
      EXPECT_EQ(fields, c.fields) << c.line;
    }
  }
}

TEST(SplitRow, WithOneByteTakesFieldsAsTheyStand) {
  ExpectSplits({
      {"a,b,c", kComma, RowStatus::kOk, {"a", "b", "c"}},
      {"a,,b", kComma, RowStatus::kOk, {"a", "", "b"}},
      {"", kComma, RowStatus::kOk, {""}},
      {"a,", kComma, RowStatus::kOk, {"a", ""}},
      {",", kComma, RowStatus::kOk, {"", ""}},
      {" a , b ", kComma, RowStatus::kOk, {" a ", " b "}},
      {"   ", kComma, RowStatus::kOk, {"   "}},
      {"a;b,c", kSemicolon, RowStatus::kOk, {"a", "b,c"}},
      {";a", kSemicolon, RowStatus::kOk, {"", "a"}},
      {"a b\tc d", kTab, RowStatus::kOk, {"a b", "c d"}},
      {"\t\t", kTab, RowStatus::kOk, {"", "", ""}},
  });
}

TEST(SplitRow, InBlanksModeRunsOfSpacesAndTabsSeparate) {
  ExpectSplits({
      {"a b", kBlanks, RowStatus::kOk, {"a", "b"}},
      {"  a \t\t b\t", kBlanks, RowStatus::kOk, {"a", "b"}},
      {"\ta", kBlanks, RowStatus::kOk, {"a"}},
      {"a,b;c", kBlanks, RowStatus::kOk, {"a,b;c"}},
      {"", kBlanks, RowStatus::kOk, {}},
      {" \t ", kBlanks, RowStatus::kOk, {}},
  });
}

TEST(SplitRow, AFieldThatStartsWithAQuoteIsQuoted) {
  ExpectSplits({
      {R"("a,b",c)", kComma, RowStatus::kOk, {"a,b", "c"}},
      {R"("say ""hi""",x)", kComma, RowStatus::kOk, {R"(say "hi")", "x"}},
      {R"("""")", kComma, RowStatus::kOk, {"\""}},
      {R"("",a)", kComma, RowStatus::kOk, {"", "a"}},
      {R"(a,"")", kComma, RowStatus::kOk, {"a", ""}},
      {R"("a",)", kComma, RowStatus::kOk, {"a", ""}},
      {R"(" a ")", kComma, RowStatus::kOk, {" a "}},
      {R"(a"b,c")", kComma, RowStatus::kOk, {R"(a"b)", R"(c")"}},  // a quote in mid-field
      {R"( "a",b)", kComma, RowStatus::kOk, {R"( "a")", "b"}},     // a blank comes first
      {"\"a;b\";c", kSemicolon, RowStatus::kOk, {"a;b", "c"}},
      {"\"a\tb\"\tc", kTab, RowStatus::kOk, {"a\tb", "c"}},
      {R"( "a  b"	"c" )", kBlanks, RowStatus::kOk, {"a  b", "c"}},
      {R"("" x)", kBlanks, RowStatus::kOk, {"", "x"}},
      {R"(a"b c)", kBlanks, RowStatus::kOk, {R"(a"b)", "c"}},
  });
}

TEST(SplitRow, RefusesAnUnclosedQuoteAndTextAfterAClosingQuote) {
  ExpectSplits({
      {R"(")", kComma, RowStatus::kUnclosedQuote, {}},
      {R"("a,b)", kComma, RowStatus::kUnclosedQuote, {}},
      {R"(a,"b"")", kComma, RowStatus::kUnclosedQuote, {}},  // the last quote is doubled
      {R"(  "a b)", kBlanks, RowStatus::kUnclosedQuote, {}},
      {R"("a"b,c)", kComma, RowStatus::kTextAfterQuote, {}},
      {R"("a" ,c)", kComma, RowStatus::kTextAfterQuote, {}},
      {R"("a","b"x)", kComma, RowStatus::kTextAfterQuote, {}},
      {R"("a"b)", kBlanks, RowStatus::kTextAfterQuote, {}},
      {"\"a\",b", kSemicolon, RowStatus::kTextAfterQuote, {}},
      {R"("a"x "b)", kComma, RowStatus::kTextAfterQuote, {}},  // the first fault counts
  });
}

TEST(SplitRow, ReusesTheStringsOfEarlierRows) {
  Fields fields;
  ASSERT_EQ(SplitRow(std::string(100, 'a') + "," + std::string(100, 'b'), kComma, fields),
            RowStatus::kOk);
  const char* const first = fields[0].data();
  const char* const second = fields[1].data();
  ASSERT_EQ(SplitRow("\"c\",d", kComma, fields), RowStatus::kOk);
  EXPECT_EQ(fields, (Fields{"c", "d"}));
  EXPECT_EQ(fields[0].data(), first);
  EXPECT_EQ(fields[1].data(), second);
}

// Every line of up to 6 bytes made of a letter, the separator, a quote, a space and a tab.
TEST(SplitRow, AgreesWithTheReferenceOnEveryShortLine) {
  for (char sep : {',', ';', '\t', ' ', '#'}) {
    const std::string alphabet = {'a', sep == ' ' ? ',' : sep, '"', ' ', '\t'};
    size_t lines = 1;  // of the length
    for (size_t length = 0; length <= 6; ++length, lines *= alphabet.size()) {
      for (size_t number = 0; number < lines; ++number) {
        std::string input(1, sep);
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
    ASSERT_EQ(HeaderFields(c.line, c.sep, names), RowStatus::kOk) << c.line;
    EXPECT_EQ(names, c.names) << c.line;
  }
  EXPECT_EQ(HeaderFields("# \"T,P", kComma, names), RowStatus::kUnclosedQuote);
}

TEST(RepeatedName, FindsANonEmptyNameGivenTwice) {
  struct Case {
    Fields names;
    const char* repeated;  // nullptr for none
  };
  const Case cases[] = {
      {{"T", "P", "V"}, nullptr}, {{"T", "", ""}, nullptr},    {{}, nullptr},
      {{"T", "P", "T"}, "T"},     {{"a", "b", "b", "a"}, "b"},
  };
  for (const Case& c : cases) {
    const std::string* repeated = RepeatedName(c.names);
    if (c.repeated == nullptr) {
      EXPECT_EQ(repeated, nullptr) << (repeated ? *repeated : "");
    } else {
      ASSERT_NE(repeated, nullptr) << c.repeated;
      EXPECT_EQ(*repeated, c.repeated);
    }
  }
}

TEST(ParsePlaceholderList, RefusesEmptyAndRepeatedNames) {
  struct Case {
    std::string text;
    ListStatus status;
    Fields names;  // when status is kOk
  };
  const Case cases[] = {
      {"XX", ListStatus::kOk, {"XX"}},        {"T,P,V", ListStatus::kOk, {"T", "P", "V"}},
      {"T, P", ListStatus::kOk, {"T", " P"}}, {"", ListStatus::kEmptyName, {}},
      {",T", ListStatus::kEmptyName, {}},     {"T,", ListStatus::kEmptyName, {}},
      {"T,,P", ListStatus::kEmptyName, {}},   {"T,P,T", ListStatus::kRepeatedName, {}},
  };
  Fields names;
  for (const Case& c : cases) {
    EXPECT_EQ(ParsePlaceholderList(c.text, names), c.status) << c.text;
    if (c.status == ListStatus::kOk) {
      EXPECT_EQ(names, c.names) << c.text;
    }
  }
  ASSERT_EQ(ParsePlaceholderList("A,B,B", names), ListStatus::kRepeatedName);
  ASSERT_NE(RepeatedName(names), nullptr);
  EXPECT_EQ(*RepeatedName(names), "B");
}

TEST(AppendCsvField, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string value, expected;
  };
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
    std::string line = "x,";
    AppendCsvField(line, c.value);
    EXPECT_EQ(line, "x," + c.expected) << c.value;
  }
}

TEST(AppendCsvField, SplitsBackIntoTheValues) {
  const Fields values = {"", "a,b", R"("q")", R"(mid"quote)", " blank ", ",", "\"\"", "#;"};
  std::string line;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ',';
    AppendCsvField(line, values[i]);
  }
  Fields fields;
  ASSERT_EQ(SplitRow(line, kComma, fields), RowStatus::kOk) << line;
  EXPECT_EQ(fields, values) << line;
}

TEST(MessageWords, NameEachFaultAndCountInTheSingularForOne) {
  EXPECT_EQ(RowStatusText(RowStatus::kUnclosedQuote), "a quoted field is not closed on its line");
  EXPECT_EQ(RowStatusText(RowStatus::kTextAfterQuote), "text follows a closing quote");
  EXPECT_EQ(ListStatusText(ListStatus::kEmptyName), "a placeholder is empty");
  EXPECT_EQ(ListStatusText(ListStatus::kRepeatedName), "a placeholder is given twice");
  EXPECT_EQ(FieldCountText(3, 2), "3 fields for 2 columns");
  EXPECT_EQ(FieldCountText(1, 2), "1 field for 2 columns");
  EXPECT_EQ(FieldCountText(0, 1), "0 fields for 1 column");
}

}  // namespace
}  // namespace seriesgen::testing
