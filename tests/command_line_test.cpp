// The command line read in process: each option changes only its own setting, the names land
// where they belong, and every other command line gets its one reply.
#include "app/command_line.h"

#include <string>
#include <vector>

#include "app/settings.h"
#include "gtest/gtest.h"

namespace seriesgen::testing {
namespace {

// The second line of a usage error depends on the form of the command line: three names, two with
// -H, one with a grid. Whole replies are compared, so these texts must match word for word,
// including the "./gen" that Read supplies as the program name.
const std::string kUsage = "Usage: ./gen BaseName VariableName TableName";
const std::string kHeaderUsage = "Usage: ./gen -H BaseName TableName";
const std::string kGridUsage = "Usage: ./gen -g NAME=VALUES... BaseName";
const std::string kTry = "Try './gen --help' for more information.";

// Puts the program name in front, as ReadCommandLine expects it in the first element. The vector
// is taken by value, so a row of a const case table can be passed without being changed.
CommandLine Read(std::vector<std::string> arguments, bool stdin_closed = false) {
  arguments.insert(arguments.begin(), "./gen");
  return ReadCommandLine(arguments, stdin_closed);
}

// Each row states all three settings, defaults included, so an option that also touched a
// neighbouring setting would fail its row. The first row, with no options, pins the defaults
// themselves: "dat", 3 and an empty directory.
TEST(ReadCommandLine, EachOptionSetsItsOwnSettingOnly) {
  struct Case {
    std::vector<std::string> options;
    std::string extension;
    int width;
    std::string output_dir;
  };
  // A value may be attached, follow "=" or be the next word. An empty extension is accepted as a
  // value, unlike an empty output directory, which is refused further down. Widths 1 and 18 are
  // the two ends of the accepted range, and the slash in "runs/" is kept as given.
  const Case cases[] = {
      {{}, "dat", 3, ""},
      {{"-x", "gjf"}, "gjf", 3, ""},
      {{"-xgjf"}, "gjf", 3, ""},
      {{"--extension=inp"}, "inp", 3, ""},
      {{"--extension", ""}, "", 3, ""},
      {{"-w", "5"}, "dat", 5, ""},
      {{"--width=18"}, "dat", 18, ""},
      {{"-o", "runs"}, "dat", 3, "runs"},
      {{"--output-dir=runs/", "-w1", "-x", "c"}, "c", 1, "runs/"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    // The names are appended to every row, so arguments[0] exists as a failure label even where
    // there are no options; that row is labelled "DECK".
    arguments.insert(arguments.end(), {"DECK", "XX", "LIST"});
    const CommandLine command = Read(arguments);
    // The settings are worth comparing only for a command line that is to run, so a mismatch here
    // ends the whole test, later rows included.
    ASSERT_EQ(command.request, Request::kRun) << arguments[0];
    EXPECT_EQ(command.settings.extension, c.extension) << arguments[0];
    EXPECT_EQ(command.settings.width, c.width) << arguments[0];
    EXPECT_EQ(command.settings.output_dir, c.output_dir) << arguments[0];
    EXPECT_EQ(command.settings.base_name, "DECK");
    EXPECT_EQ(command.settings.variable_name, "XX");
    EXPECT_EQ(command.settings.table_name, "LIST");
    EXPECT_TRUE(command.reply.empty());
  }
}

TEST(ReadCommandLine, NamesComeAfterTheOptionsAndOptionsAfterTheLastName) {
  struct Case {
    std::vector<std::string> arguments;
    std::string base, placeholder, table;
    int width;
    std::vector<std::string> ignored;
  };
  // Once the first name is read, the next two words are names too. In DECK -w -w -w 9 the first
  // two "-w" become the variable and table names, and only the third is the option that sets the
  // width to 9. In the same way a "--" in second place is a name and ends nothing, so the "-w9"
  // after it still counts. Only the first name needs "--" before it when it looks like an option,
  // as "-D" does; a lone "-" does not.
  const Case cases[] = {
      {{"--", "-D", "XX", "-"}, "-D", "XX", "-", 3, {}},
      {{"DECK", "XX", "LIST", "-w", "9"}, "DECK", "XX", "LIST", 9, {}},
      {{"-", "XX", "LIST"}, "-", "XX", "LIST", 3, {}},
      // Every name is read as one, whatever it starts with.
      {{"DECK", "-V-", "LIST", "--width=9"}, "DECK", "-V-", "LIST", 9, {}},
      {{"DECK", "-w", "-w", "-w", "9"}, "DECK", "-w", "-w", 9, {}},
      {{"DECK", "--", "LIST", "-w9"}, "DECK", "--", "LIST", 9, {}},
      // After the names, a word that is no option is ignored, and the options go on past it.
      {{"DECK", "XX", "LIST", "extra", "-w", "9", "-"}, "DECK", "XX", "LIST", 9, {"extra", "-"}},
      // "--" ends the options wherever it stands.
      {{"DECK", "XX", "LIST", "--", "-w", "9"}, "DECK", "XX", "LIST", 3, {"-w", "9"}},
      {{"-w", "4", "--", "DECK", "XX", "LIST", "-w9"}, "DECK", "XX", "LIST", 4, {"-w9"}},
  };
  for (const Case& c : cases) {
    const CommandLine command = Read(c.arguments);
    ASSERT_EQ(command.request, Request::kRun) << c.arguments[0];
    EXPECT_EQ(command.settings.base_name, c.base);
    EXPECT_EQ(command.settings.variable_name, c.placeholder);
    EXPECT_EQ(command.settings.table_name, c.table);
    EXPECT_EQ(command.settings.width, c.width) << c.arguments[0];
    // Ignored words are kept in the order given, and an option's value is not among them: extra -w
    // 9 - leaves "extra" and "-".
    EXPECT_EQ(command.settings.ignored_arguments, c.ignored) << c.arguments[0];
  }
}

// The forms take three, two and one name, so options resume after a different word in each. This
// holds only if the form is known by the time the last name is reached.
TEST(ReadCommandLine, EachFormReadsOptionsAfterItsLastName) {
  const CommandLine three = Read({"DECK", "XX", "LIST", "-o", "runs", "-n"});
  ASSERT_EQ(three.request, Request::kRun);
  EXPECT_EQ(three.settings.output_dir, "runs");
  EXPECT_TRUE(three.settings.dry_run);
  const CommandLine header = Read({"-H", "DECK", "LIST", "-n"});
  ASSERT_EQ(header.request, Request::kRun);
  EXPECT_EQ(header.settings.table_name, "LIST");
  EXPECT_TRUE(header.settings.dry_run);
  const CommandLine grid = Read({"-g", "X=1,2", "DECK", "-n", "-z", "Y=a,b"});
  ASSERT_EQ(grid.request, Request::kRun);
  EXPECT_EQ(grid.settings.base_name, "DECK");
  // X comes from -g before the name and Y from -z after it, so grid options on both sides add to
  // one list in the order given. The extra parentheses are needed because the preprocessor would
  // otherwise split the macro's arguments at the comma inside the braces.
  EXPECT_EQ(grid.settings.placeholders, (std::vector<std::string>{"X", "Y"}));
  EXPECT_TRUE(grid.settings.dry_run);
  EXPECT_EQ(Read({"DECK", "XX", "LIST", "-h"}).request, Request::kHelp);
}

// The closed state is handed in as an argument and must come out unchanged in the settings. Both
// values are tried, so a fixed answer would fail one of the two checks.
TEST(ReadCommandLine, StandardInputClosedAtStartIsPartOfTheSettings) {
  EXPECT_TRUE(Read({"DECK", "XX", "-"}, true).settings.stdin_closed);
  EXPECT_FALSE(Read({"DECK", "XX", "-"}, false).settings.stdin_closed);
}

// The same two options are given in both orders, and the first one decides. No names are given
// either, so the answer must come before missing names are reported.
TEST(ReadCommandLine, HelpAndVersionAnswerWhateverFollows) {
  const CommandLine help = Read({"-h", "--version"});
  EXPECT_EQ(help.request, Request::kHelp);
  // Guards the index on the next line: reading reply[0] of an empty vector would be undefined
  // behaviour.
  ASSERT_FALSE(help.reply.empty());
  EXPECT_EQ(help.reply[0], "Usage: ./gen [OPTION]... BaseName VariableName TableName");
  const CommandLine version = Read({"--version", "-h"});
  EXPECT_EQ(version.request, Request::kVersion);
  // The adjacent literals join into one string, so both macros must expand to string literals.
  // Comparing the whole vector also pins the reply to a single line.
  EXPECT_EQ(version.reply, std::vector<std::string>{"seriesgen " SERIESGEN_VERSION
                                                    " (released " SERIESGEN_RELEASE_DATE ")"});
}

TEST(ReadCommandLine, AUsageErrorRepliesWithWhatIsWrongTheUsageLineAndWhereToReadMore) {
  const std::string kHeaderNames =
      "seriesgen: with -H the table's header names the placeholders: give only BaseName and "
      "TableName";
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> reply;
  };
  // The first row differs from the rest: an empty name gets two lines, with neither the program
  // prefix nor a usage line. "--versions" is not taken for "--version", and the "--" after -w is
  // its value, not the end of the options. With -d "," the name A,B gives the placeholders A and
  // B, so in {A}/{C} only {C} is refused. An -H after three names still selects the header form,
  // which makes the third name one too many.
  const Case cases[] = {
      {{"DECK", "", "LIST"}, {"VariableName must not be empty", kTry}},
      {{"-q", "DECK", "XX", "LIST"}, {"seriesgen: unknown option '-q'", kUsage, kTry}},
      {{"--versions"}, {"seriesgen: unknown option '--versions'", kUsage, kTry}},
      {{"--version=1"}, {"seriesgen: option '--version' takes no value", kUsage, kTry}},
      {{"-w"}, {"seriesgen: option '-w' needs a value", kUsage, kTry}},
      {{"-w", "x", "DECK", "XX", "LIST"},
       {"seriesgen: invalid width 'x': it must be a number from 1 to 18", kUsage, kTry}},
      {{"-o", "", "DECK", "XX", "LIST"},
       {"seriesgen: invalid output directory '': it must not be empty", kUsage, kTry}},
      {{"--output-dir=", "DECK", "XX", "LIST"},
       {"seriesgen: invalid output directory '': it must not be empty", kUsage, kTry}},
      {{"-p", "runs/{#", "DECK", "XX", "LIST"},
       {"seriesgen: invalid name pattern 'runs/{#': it holds a '{' that is not closed (a literal "
        "one is written {{)",
        kUsage, kTry}},
      {{"-p", "runs/{TEMP}", "DECK", "XX", "LIST"},
       {"seriesgen: invalid name pattern: {TEMP} is no placeholder", kUsage, kTry}},
      {{"-d", ",", "-p", "{A}/{C}", "DECK", "A,B", "LIST"},
       {"seriesgen: invalid name pattern: {C} is no placeholder", kUsage, kTry}},
      {{"-p", "/abs/{#}", "-o", "runs", "DECK", "XX", "LIST"},
       {"seriesgen: an absolute name pattern cannot be used with an output directory", kUsage,
        kTry}},
      // After the last name options are read as before the names, and with -H or a grid a word
      // that is no option is a name too many.
      {{"DECK", "XX", "LIST", "-q"}, {"seriesgen: unknown option '-q'", kUsage, kTry}},
      {{"DECK", "XX", "LIST", "-w"}, {"seriesgen: option '-w' needs a value", kUsage, kTry}},
      {{"DECK", "XX", "LIST", "-w", "--"},
       {"seriesgen: invalid width '--': it must be a number from 1 to 18", kUsage, kTry}},
      {{"-H", "DECK", "LIST", "-w", "x"},
       {"seriesgen: invalid width 'x': it must be a number from 1 to 18", kHeaderUsage, kTry}},
      {{"-H", "DECK", "LIST", "extra"}, {kHeaderNames, kHeaderUsage, kTry}},
      {{"-H", "DECK", "LIST", "--", "-n"}, {kHeaderNames, kHeaderUsage, kTry}},
      {{"DECK", "XX", "LIST", "-H"}, {kHeaderNames, kHeaderUsage, kTry}},
      {{"-g", "X=1", "DECK", "extra"},
       {"seriesgen: with -g, -z or -r the grid is the table: give only BaseName", kGridUsage, kTry}},
      {{"-g", "X=1", "DECK", "-n", "-"},
       {"seriesgen: with -g, -z or -r the grid is the table: give only BaseName", kGridUsage, kTry}},
  };
  for (const Case& c : cases) {
    const CommandLine command = Read(c.arguments);
    // Taking element 0 of an empty vector would be undefined, so a row without arguments gets a
    // label of its own.
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
    // A wrong request does not stop the test here, so the reply is still compared and the
    // remaining rows still run.
    EXPECT_EQ(command.request, Request::kUsageError) << shown;
    EXPECT_EQ(command.reply, c.reply) << shown;
  }
}

TEST(ReadCommandLine, ShortOptionsBundleAsGetoptBundlesThem) {
  struct Case {
    std::vector<std::string> arguments;
    bool header, dry_run, compare;
    std::string manifest, extension;
    int width;
  };
  // Letters are read from left to right until one takes a value, and that one takes the rest of
  // the word, or the next word if nothing is left. "-Cmm.csv" is thus -C and -m with "m.csv",
  // while "-xHn" is only -x with "Hn", so header and dry_run stay false. In "-Hnx" followed by an
  // empty word, that empty word is the extension.
  const Case cases[] = {
      {{"-Hn", "DECK", "LIST"}, true, true, false, "", "dat", 3},
      {{"-Cm", "m.csv", "DECK", "XX", "LIST"}, false, false, true, "m.csv", "dat", 3},
      {{"-Cmm.csv", "DECK", "XX", "LIST"}, false, false, true, "m.csv", "dat", 3},
      {{"-nCw5", "DECK", "XX", "LIST"}, false, true, true, "", "dat", 5},
      // A value-taking option ends the bundle, and its value is a value whatever it holds.
      {{"-Hnx", "", "DECK", "LIST"}, true, true, false, "", "", 3},
      {{"-nx-H", "DECK", "XX", "LIST"}, false, true, false, "", "-H", 3},
      {{"-xHn", "DECK", "XX", "LIST"}, false, false, false, "", "Hn", 3},
      {{"DECK", "XX", "LIST", "-nCm", "m.csv"}, false, true, true, "m.csv", "dat", 3},
  };
  for (const Case& c : cases) {
    const CommandLine command = Read(c.arguments);
    ASSERT_EQ(command.request, Request::kRun) << c.arguments[0];
    EXPECT_EQ(command.settings.header, c.header) << c.arguments[0];
    EXPECT_EQ(command.settings.dry_run, c.dry_run) << c.arguments[0];
    EXPECT_EQ(command.settings.compare, c.compare) << c.arguments[0];
    EXPECT_EQ(command.settings.manifest, c.manifest) << c.arguments[0];
    EXPECT_EQ(command.settings.extension, c.extension) << c.arguments[0];
    EXPECT_EQ(command.settings.width, c.width) << c.arguments[0];
  }
  // Three options without values in one word; they are checked together, so a failure does not
  // tell which of them was lost.
  const CommandLine all = Read({"-EvW", "DECK", "XX", "LIST"});
  EXPECT_TRUE(all.settings.stderr_messages && all.settings.verbose && all.settings.whole_words);
  // The first option that answers decides, whatever the bundle holds after it.
  EXPECT_EQ(Read({"-nh"}).request, Request::kHelp);
  // The x lacks its value, which alone would be a usage error, but h stands before it and has
  // already answered.
  EXPECT_EQ(Read({"-hx"}).request, Request::kHelp);
  struct Refused {
    std::vector<std::string> arguments;
    std::vector<std::string> reply;
  };
  // The message names the single letter at fault, not the whole bundle. "-nqH" still gets the
  // header usage line although H stands after the refused letter, so the form does not depend on
  // where reading stopped. As -n takes no value, the 5 in "-n5" is read as another option.
  const Refused refused[] = {
      {{"-Hq", "DECK", "LIST"}, {"seriesgen: unknown option '-q'", kHeaderUsage, kTry}},
      {{"-nqH", "DECK", "LIST"}, {"seriesgen: unknown option '-q'", kHeaderUsage, kTry}},
      {{"DECK", "XX", "LIST", "-n5"}, {"seriesgen: unknown option '-5'", kUsage, kTry}},
      {{"DECK", "XX", "LIST", "-Cm"}, {"seriesgen: option '-m' needs a value", kUsage, kTry}},
  };
  for (const Refused& c : refused) {
    const CommandLine command = Read(c.arguments);
    EXPECT_EQ(command.request, Request::kUsageError) << c.arguments[0];
    EXPECT_EQ(command.reply, c.reply) << c.arguments[0];
  }
}

TEST(ReadCommandLine, AMissingNameIsNamedWithEveryOneAfterIt) {
  struct Case {
    std::vector<std::string> arguments;
    std::string missing;
    std::string usage;
  };
  // The names still needed depend on the form: -H drops VariableName, and a grid leaves only
  // BaseName. Options and "--" do not count as names, so -n -- DECK XX lacks just TableName.
  const Case cases[] = {
      {{}, "BaseName, VariableName and TableName", kUsage},
      {{"--"}, "BaseName, VariableName and TableName", kUsage},
      {{"DECK"}, "VariableName and TableName", kUsage},
      {{"-n", "--", "DECK", "XX"}, "TableName", kUsage},
      {{"-H"}, "BaseName and TableName", kHeaderUsage},
      {{"-Hn", "DECK"}, "TableName", kHeaderUsage},
      {{"-g", "X=1"}, "BaseName", kGridUsage},
      {{"-z", "X=1", "-z", "Y=2", "-w", "4"}, "BaseName", kGridUsage},
  };
  for (const Case& c : cases) {
    const CommandLine command = Read(c.arguments);
    // The label is the list of missing names, since the first row has no arguments to show.
    EXPECT_EQ(command.request, Request::kUsageError) << c.missing;
    EXPECT_EQ(command.reply,
              (std::vector<std::string>{"seriesgen: missing " + c.missing, c.usage, kTry}));
  }
}

TEST(ReadCommandLine, TellsWhetherItHoldsMinusEWhereverItStands) {
  struct Case {
    std::vector<std::string> arguments;
    bool stderr_messages;
  };
  // The flag must be right for refused command lines too, so finding -E cannot stop at the first
  // error: "-nE" lacks all its names and "-w 0" is out of range, yet both rows expect true.
  // Finding it also means knowing which options take values, because in -o -E the second word is a
  // directory.
  const Case cases[] = {
      {{"-E", "DECK", "XX", "LIST"}, true},
      {{"DECK", "XX", "LIST", "--stderr"}, true},
      {{"-nE"}, true},
      // Past an option that the reading refuses, and past the names after it.
      {{"-q", "-E"}, true},
      {{"-w", "0", "DECK", "XX", "LIST", "-E"}, true},
      {{"-H", "DECK", "LIST", "extra", "-E"}, true},
      // A value, a name and what follows "--" are no option.
      {{"-o", "-E", "DECK", "XX", "LIST"}, false},
      {{"DECK", "XX", "-E"}, false},
      {{"DECK", "XX", "LIST", "--", "-E"}, false},
      {{"-q", "DECK", "XX", "LIST"}, false},
  };
  for (const Case& c : cases) {
    const CommandLine command = Read(c.arguments);
    // The whole argument list is printed because several rows begin with the same word.
    EXPECT_EQ(command.stderr_messages, c.stderr_messages) << ::testing::PrintToString(c.arguments);
    // The flag is held both in the command line and in its settings. The copy in the settings is
    // compared only when the program is to run, and there the two must agree.
    if (command.request == Request::kRun) {
      EXPECT_EQ(command.settings.stderr_messages, c.stderr_messages);
    }
  }
}

// The variable name A,B is split at the "," given with -d, so the pattern may use both {A} and
// {B}.
TEST(ReadCommandLine, APatternIsReadOnceWithThePlaceholdersItTakes) {
  const CommandLine command =
      Read({"-d", ",", "--name=/abs/{#/10}/{B}_{A}", "DECK", "A,B", "LIST"});
  ASSERT_EQ(command.request, Request::kRun);
  // Stops the test before the pattern is dereferenced below, which needs one to be present.
  ASSERT_TRUE(command.settings.pattern);
  EXPECT_EQ(command.settings.pattern->root, "/");
  // The placeholders come in the order the pattern uses them, B before A, not in the order A,B of
  // the command line, and {#/10} is not among them.
  EXPECT_EQ(command.settings.pattern->Placeholders(), (std::vector<std::string>{"B", "A"}));
  // Without a pattern option the setting stays empty, so code that uses it has to test it first.
  EXPECT_FALSE(Read({"DECK", "XX", "LIST"}).settings.pattern);
}

TEST(ReadCommandLine, NoArgumentsAtAllIsAUsageError) {
  // Calls ReadCommandLine directly because Read would add a program name. With not even that
  // element present, the usage and help lines fall back to "seriesgen", and the missing names are
  // reported as usual.
  const CommandLine command = ReadCommandLine({}, false);
  EXPECT_EQ(command.request, Request::kUsageError);
  EXPECT_EQ(command.reply,
            (std::vector<std::string>{"seriesgen: missing BaseName, VariableName and TableName",
                                      "Usage: seriesgen BaseName VariableName TableName",
                                      "Try 'seriesgen --help' for more information."}));
}

}  // namespace
}  // namespace seriesgen::testing
