/*
 * Compares the texts that the functions of records/report.h build with whole expected strings, so
 * one changed word or space fails a row. Some functions give a complete message and others only a
 * reason, and the tables show both how a reason reads alone and how it is set into a message. The
 * faults are filled in by hand as structs, so no table is read and no tree is opened to produce
 * them. The system's own error texts come from ErrorText while the test runs, since their wording
 * depends on the platform.
 */
#include "records/report.h"

#include <cerrno>
#include <string>

#include "base/platform.h"
#include "gtest/gtest.h"

namespace seriesgen {
namespace {

// The tool tests hold the messages of a run byte for byte; these pin the shape of each kind,
// including where a name, a number or a reason goes and which words go around it.
TEST(Report, EachKindHasItsWords) {
  // Every message is built while the table is filled, before the first comparison, so made holds
  // its own string. The expected text only points to a literal, which lives as long as the
  // program.
  struct Case {
    std::string made;
    const char* text;
  };
  // The arguments are picked to show each choice of wording. A row number of 0 leaves the row out,
  // while 5 adds "(row 5)" after the line. An empty reason still leaves the colon and the space,
  // as in "Unable to write x: ". Doubt::kWarning puts "warning: " in front and Doubt::kError
  // leaves it off, with the other words unchanged. A computation fault without a computed name is
  // told as one of --where. The flag of WarnOfPlaceholderFoundNowhere chooses between "every file
  // is a copy of it" and "its column fills nothing".
  const Case cases[] = {
      {UnableToCreate("RUN0001.dat", "it is an input file"),
       "Unable to create RUN0001.dat: it is an input file"},
      {UnableToRead("a b.dat", "reason"), "Unable to read a b.dat: reason"},
      {UnableToWrite("x", ""), "Unable to write x: "},
      {UnableToUseTable("open", "t.csv", "r"), "Unable to open ScriptFile t.csv: r"},
      {UnableToUseTemplate("read", "deck.in", "r"), "Unable to read Base deck.in: r"},
      {UnableToUseOutputDir("create", "out", "r"), "Unable to create OutputDir out: r"},
      {UnableToUseRow("ScriptFile t.csv line 12", 0, NoColumnForPattern("p")),
       "Unable to use ScriptFile t.csv line 12: it names no column p, which the name pattern's "
       "{p} takes"},
      {UnableToName("the grid's row 3", "r"), "Unable to name the output of the grid's row 3: r"},
      {WrittenByThisRunName("RUN1.dat"), "it is RUN1.dat, written by this run"},
      {WrittenByThisRunNumber(7), "it is the output of number 7, written by this run"},
      {InsideTheTreeReason("tree"), "it lies inside the template tree tree"},
      {OtherNamesReason(), "it has other names, which may be another row's"},
      {LinkInPlaceOfDirectoryReason(), "it is a symbolic link, not a directory of the row"},
      {WarnOfIgnoredArgument("x"), "warning: the argument x after TableName is ignored"},
      {UnableToUseRow(
           "ScriptFile runs.csv line 6", 5,
           RowFaultReason({.kind = RowFault::Kind::kFieldCount, .fields = 4, .columns = 3})),
       "Unable to use ScriptFile runs.csv line 6 (row 5): 4 fields for 3 columns"},
      {RowFaultReason({.kind = RowFault::Kind::kComputation,
                       .computed = "DT",
                       .error = {ComputeFault::kNotANumber, "fast"}}),
       "computing DT: 'fast' is no number"},
      {RowFaultReason(
           {.kind = RowFault::Kind::kComputation, .error = {ComputeFault::kTooManyDigits}}),
       "computing --where: an exact value of more than 1000 digits"},
      {RowFaultReason({.kind = RowFault::Kind::kUnknownName, .column = "Q", .computed = "B"}),
       "-e B names {Q}, which is no column"},
      {RowFaultReason({.kind = RowFault::Kind::kComputedColumn, .column = "N"}),
       "it has a column N, which -e computes"},
      {WarnOfConditionKeepingNoRow("--where '0'", "the grid"),
       "warning: --where '0' keeps no row of the grid; no file is written"},
      {WarnOfPlaceholderFoundNowhere("$a", "the template deck.in", true, Doubt::kWarning),
       "warning: $a does not occur in the template deck.in; every file is a copy of it"},
      {WarnOfPlaceholderFoundNowhere("$a", "the tree t", false, Doubt::kWarning),
       "warning: $a is replaced nowhere in the tree t; its column fills nothing"},
      {WarnOfPlaceholderFoundNowhere("$a", "the tree t", false, Doubt::kError),
       "$a is replaced nowhere in the tree t; its column fills nothing"},
      {WarnOfPlaceholderAgain("ENCUT", "INCAR", 3, Doubt::kWarning),
       "warning: ENCUT occurs again on line 3 of INCAR after the one replaced; only the first on "
       "a line is replaced"},
      {WarnOfPlaceholderAgain("ENCUT", "case/INCAR", 12, Doubt::kError),
       "ENCUT occurs again on line 12 of case/INCAR after the one replaced; only the first on a "
       "line is replaced"},
      {WarnOfPlaceholderInsideWord("TEMP", "deck.in", 2, Doubt::kWarning),
       "warning: TEMP is replaced inside a longer word on line 2 of deck.in; -W replaces whole "
       "words only"},
      {WarnOfPlaceholderInsideWord("TEMP", "deck.in", 2, Doubt::kError),
       "TEMP is replaced inside a longer word on line 2 of deck.in; -W replaces whole words only"},
      {WarnOfNamesInFirstRow("runs.csv", 1, Doubt::kWarning),
       "warning: ScriptFile runs.csv line 1, its first row, holds the names of the placeholders; "
       "give -H if it is the header"},
      {WarnOfNamesInFirstRow("-", 3, Doubt::kError),
       "ScriptFile - line 3, its first row, holds the names of the placeholders; give -H if it "
       "is the header"},
      {StrictRefusal(), "--strict: nothing is written, as the sweep is probably wrong"},
      {WarnOfUnusedTreeRule(true, "*.h5", "t"),
       "warning: --link *.h5 decides for no file of the tree t"},
      {WarnOfUnusedTreeRule(false, "*", "t"),
       "warning: --copy * decides for no file of the tree t"},
      {WarnOfUnlockedDirectory("out"),
       "warning: out cannot be locked; a run that writes into it at the same time is not kept out"},
      {WarnOfUnlockedManifest("m"),
       "warning: the manifest m cannot be locked; a run that writes it at the same time is not "
       "kept out"},
      {WarnOfHeaderWithoutRows("t.csv", 4),
       "warning: ScriptFile t.csv has its header on line 4 and no row after it; no file is "
       "written"},
      {WarnOfNoHeaderLine("t.csv"),
       "warning: ScriptFile t.csv has no header line; no file is written"},
      {WarnOfSelectionOfNoRow("-r 9-", "the grid"),
       "warning: -r 9- selects no row of the grid; no file is written"},
      {WaitingForDirectory("out", false), "waiting for another run that writes into out to end"},
      {WaitingForDirectory("out", true),
       "waiting for another run that writes into a directory above out to end"},
      {WaitingForManifest("m"), "waiting for another run that writes the manifest m to end"},
      {StandardOutputIsInput("t.csv"),
       "standard output is the input file t.csv; nothing is written"},
      {WriteErrorOnStandardOutput("r"), "write error on standard output: r"},
      {WriteErrorOnManifest("m", "r"), "write error on the manifest m: r"},
  };
  // A std::string compared with a const char* is compared by content, not by address. EXPECT_EQ
  // goes on after a mismatch and prints both texts, so one run shows all rows whose wording
  // differs, and no label is needed.
  for (const Case& c : cases) EXPECT_EQ(c.made, c.text);
}

// These reasons begin with "it" and name no file, because the path stands before them in the
// finished message: "it is an input file" is what UnableToCreate received after RUN0001.dat in the
// test above.
TEST(Report, EachRefusalHasItsReason) {
  const struct {
    Refusal refusal;
    const char* reason;
  } cases[] = {
      {Refusal::kInput, "it is an input file"},
      {Refusal::kStandardOutput, "it is standard output"},
      {Refusal::kManifest, "it is the manifest"},
  };
  for (const auto& c : cases) EXPECT_EQ(RefusalReason(c.refusal), c.reason);
}

// A count of one is in the singular.
TEST(Report, EachRowFaultHasItsReason) {
  using Kind = RowFault::Kind;
  // Designated initializers must follow the order in which the members of RowFault are declared,
  // so swapping fields and columns there would stop this table from compiling. Members that a row
  // leaves out take their default values, which is enough for a kind whose reason does not use
  // them.
  const struct {
    RowFault fault;
    const char* reason;
  } cases[] = {
      {{.kind = Kind::kUnclosedQuote}, "a quoted field is not closed on its line"},
      {{.kind = Kind::kTextAfterQuote}, "text follows a closing quote"},
      {{.kind = Kind::kFieldCount, .fields = 3, .columns = 2}, "3 fields for 2 columns"},
      {{.kind = Kind::kFieldCount, .fields = 1, .columns = 2}, "1 field for 2 columns"},
      {{.kind = Kind::kFieldCount, .fields = 0, .columns = 1}, "0 fields for 1 column"},
      {{.kind = Kind::kRepeatedColumn, .column = "T"}, "the column name T is repeated"},
      {{.kind = Kind::kNoColumnName}, "no column has a name"},
  };
  // The two nouns take their number separately: 1 and 2 give "1 field for 2 columns", while 0 and
  // 1 give "0 fields for 1 column". Zero takes the plural.
  for (const auto& c : cases) EXPECT_EQ(RowFaultReason(c.fault), c.reason);
}

TEST(Report, EachNameFaultHasItsReason) {
  using Kind = NameFault::Kind;
  // The faults are filled by position: the kind, then the name pattern, then the component that it
  // gave. An empty component still shows as a pair of quotes, so the reader sees that something is
  // absent. The component of 256 bytes is the shortest one over the limit of 255; its reason tells
  // the length and does not repeat the text.
  const struct {
    NameFault fault;
    const char* reason;
  } cases[] = {
      {{Kind::kNoFile, "{A}", ".."}, "{A} gives the component '..'"},
      {{Kind::kNoFile, "{A}{B}", ""}, "{A}{B} gives the component ''"},
      {{Kind::kTooLong, "x{#}", std::string(256, 'x')},
       "x{#} gives a component of 256 bytes, longer than 255"},
      {{Kind::kDevice, "{A}.inp", "COM1.inp"},
       "{A}.inp gives the component 'COM1.inp', the name of a device"},
  };
  for (const auto& c : cases) EXPECT_EQ(NameFaultReason(c.fault), c.reason);
}

// The message names the tree, or the file of it where the fault lies.
TEST(Report, EachTreeFaultIsToldAtItsPath) {
  using Kind = TreeFault::Kind;
  const struct {
    TreeFault fault;
    // A std::string here and not a const char*, because the first row joins a literal with the
    // result of ErrorText, and a pointer into that temporary would dangle once the table is built.
    std::string message;
  } cases[] = {
      {{.kind = Kind::kSystem, .path = "tree/a", .error = Error{ENOENT}},
       "Unable to open Base tree/a: " + ErrorText(ENOENT)},
      {{.kind = Kind::kNoDirectory, .path = "tree"},
       "Unable to open Base tree: it is no directory"},
      {{.kind = Kind::kSpecialFile, .path = "tree/pipe"},
       "Unable to open Base tree/pipe: it is no file, directory or symbolic link"},
      {{.kind = Kind::kNoFile, .path = "tree"}, "Unable to open Base tree: it holds no file"},
      {{.kind = Kind::kOneName, .path = "tree/Incar", .other = "tree/INCAR"},
       "Unable to open Base tree/Incar: its name and that of tree/INCAR differ only in case, "
       "which makes them one name on this system"},
  };
  // For kOneName the message needs both paths: the path of the fault follows "Base", and the other
  // one stands inside the reason. The remaining kinds leave other unset.
  for (const auto& c : cases) EXPECT_EQ(UnableToOpenTree(c.fault), c.message);
}

// ReadFailureReason looks at what kind of error it has before it looks at the system's code. Only
// an error that is not marked as a changed input is told in the system's words.
TEST(Report, AnInputThatChangedIsToldSoElseTheSystemsError) {
  // The code is 0 here, which stands for no system error, so the text can come only from
  // kInputChanged.
  EXPECT_EQ(ReadFailureReason(Error{0, Error::What::kInputChanged}),
            "it changed while it was read");
  // Error{EIO} leaves the kind at its default, which must not be kInputChanged, or this would give
  // the reason above.
  EXPECT_EQ(ReadFailureReason(Error{EIO}), ErrorText(EIO));
}

}  // namespace
}  // namespace seriesgen
