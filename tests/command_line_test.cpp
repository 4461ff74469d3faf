// The command line read in process: each option changes only its own setting, the names land
// where they belong, and every other command line gets its one reply.
#include "app/command_line.h"

#include <string>
#include <vector>

#include "app/settings.h"
#include "gtest/gtest.h"

namespace seriesgen::testing {
namespace {

const std::string kUsage = "Usage: ./gen BaseName VariableName TableName";
const std::string kHeaderUsage = "Usage: ./gen -H BaseName TableName";
const std::string kGridUsage = "Usage: ./gen -g NAME=VALUES... BaseName";

CommandLine Read(std::vector<std::string> arguments, bool stdin_closed = false) {
  arguments.insert(arguments.begin(), "./gen");
  return ReadCommandLine(arguments, stdin_closed);
}

TEST(ReadCommandLine, EachOptionSetsItsOwnSettingOnly) {
  struct Case {
    std::vector<std::string> options;
    std::string extension;
    int width;
    std::string output_dir;
  };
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
    arguments.insert(arguments.end(), {"DECK", "XX", "LIST"});
    const CommandLine command = Read(arguments);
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
    EXPECT_EQ(command.settings.ignored_arguments, c.ignored) << c.arguments[0];
  }
}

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
  EXPECT_EQ(grid.settings.placeholders, (std::vector<std::string>{"X", "Y"}));
  EXPECT_TRUE(grid.settings.dry_run);
  EXPECT_EQ(Read({"DECK", "XX", "LIST", "-h"}).request, Request::kHelp);
}

TEST(ReadCommandLine, StandardInputClosedAtStartIsPartOfTheSettings) {
  EXPECT_TRUE(Read({"DECK", "XX", "-"}, true).settings.stdin_closed);
  EXPECT_FALSE(Read({"DECK", "XX", "-"}, false).settings.stdin_closed);
}

TEST(ReadCommandLine, HelpAndVersionAnswerWhateverFollows) {
  const CommandLine help = Read({"-h", "--version"});
  EXPECT_EQ(help.request, Request::kHelp);
  ASSERT_FALSE(help.reply.empty());
  EXPECT_EQ(help.reply[0], kUsage);
  const CommandLine version = Read({"--version", "-h"});
  EXPECT_EQ(version.request, Request::kVersion);
  EXPECT_EQ(version.reply, std::vector<std::string>{"seriesgen " SERIESGEN_VERSION
                                                    " (released " SERIESGEN_RELEASE_DATE ")"});
}

TEST(ReadCommandLine, AUsageErrorRepliesWithWhatIsWrongAndTheUsageLine) {
  const std::string kHeaderNames =
      "seriesgen: with -H the table's header names the placeholders: give only BaseName and "
      "TableName";
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> reply;
  };
  const Case cases[] = {
      {{}, {kUsage}},
      {{"DECK", "XX"}, {kUsage}},
      {{"--"}, {kUsage}},
      {{"DECK", "", "LIST"}, {"VariableName must not be empty"}},
      {{"-q", "DECK", "XX", "LIST"}, {"seriesgen: unknown option '-q'", kUsage}},
      {{"-hx"}, {"seriesgen: unknown option '-hx'", kUsage}},
      {{"--versions"}, {"seriesgen: unknown option '--versions'", kUsage}},
      {{"--version=1"}, {"seriesgen: option '--version' takes no value", kUsage}},
      {{"-w"}, {"seriesgen: option '-w' needs a value", kUsage}},
      {{"-w", "x", "DECK", "XX", "LIST"},
       {"seriesgen: invalid width 'x': it must be a number from 1 to 18", kUsage}},
      {{"-o", "", "DECK", "XX", "LIST"},
       {"seriesgen: invalid output directory '': it must not be empty", kUsage}},
      {{"--output-dir=", "DECK", "XX", "LIST"},
       {"seriesgen: invalid output directory '': it must not be empty", kUsage}},
      {{"-p", "runs/{#", "DECK", "XX", "LIST"},
       {"seriesgen: invalid name pattern 'runs/{#': it holds a '{' that is not closed (a literal "
        "one is written {{)",
        kUsage}},
      {{"-p", "runs/{TEMP}", "DECK", "XX", "LIST"},
       {"seriesgen: invalid name pattern: {TEMP} is no placeholder", kUsage}},
      {{"-d", ",", "-p", "{A}/{C}", "DECK", "A,B", "LIST"},
       {"seriesgen: invalid name pattern: {C} is no placeholder", kUsage}},
      {{"-p", "/abs/{#}", "-o", "runs", "DECK", "XX", "LIST"},
       {"seriesgen: an absolute name pattern cannot be used with an output directory", kUsage}},
      // After the last name options are read as before the names, and with -H or a grid a word
      // that is no option is a name too many.
      {{"DECK", "XX", "LIST", "-q"}, {"seriesgen: unknown option '-q'", kUsage}},
      {{"DECK", "XX", "LIST", "-w"}, {"seriesgen: option '-w' needs a value", kUsage}},
      {{"DECK", "XX", "LIST", "-w", "--"},
       {"seriesgen: invalid width '--': it must be a number from 1 to 18", kUsage}},
      {{"-H", "DECK", "LIST", "-w", "x"},
       {"seriesgen: invalid width 'x': it must be a number from 1 to 18", kHeaderUsage}},
      {{"-H", "DECK", "LIST", "extra"}, {kHeaderNames, kHeaderUsage}},
      {{"-H", "DECK", "LIST", "--", "-n"}, {kHeaderNames, kHeaderUsage}},
      {{"DECK", "XX", "LIST", "-H"}, {kHeaderNames, kHeaderUsage}},
      {{"-g", "X=1", "DECK", "extra"},
       {"seriesgen: with -g or -z the grid is the table: give only BaseName", kGridUsage}},
      {{"-g", "X=1", "DECK", "-n", "-"},
       {"seriesgen: with -g or -z the grid is the table: give only BaseName", kGridUsage}},
  };
  for (const Case& c : cases) {
    const CommandLine command = Read(c.arguments);
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_EQ(command.request, Request::kUsageError) << shown;
    EXPECT_EQ(command.reply, c.reply) << shown;
  }
}

TEST(ReadCommandLine, APatternIsReadOnceWithThePlaceholdersItTakes) {
  const CommandLine command =
      Read({"-d", ",", "--name=/abs/{#/10}/{B}_{A}", "DECK", "A,B", "LIST"});
  ASSERT_EQ(command.request, Request::kRun);
  ASSERT_TRUE(command.settings.pattern);
  EXPECT_EQ(command.settings.pattern->root, "/");
  EXPECT_EQ(command.settings.pattern->Placeholders(), (std::vector<std::string>{"B", "A"}));
  EXPECT_FALSE(Read({"DECK", "XX", "LIST"}).settings.pattern);
}

TEST(ReadCommandLine, NoArgumentsAtAllIsAUsageError) {
  const CommandLine command = ReadCommandLine({}, false);
  EXPECT_EQ(command.request, Request::kUsageError);
  EXPECT_EQ(command.reply,
            std::vector<std::string>{"Usage: seriesgen BaseName VariableName TableName"});
}

}  // namespace
}  // namespace seriesgen::testing
