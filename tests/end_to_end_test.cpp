// Runs the built tool on small fixtures and checks what it prints, its exit status and every
// byte of the files it writes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tool_runner.h"

namespace seriesgen::testing {
namespace {

using namespace std::string_literals;

// The list of names expected on standard output for a series numbered from 1, one to a line. A
// count of 0 gives an empty string, so a table without values is expected to print the credit line
// and nothing more.
std::string Names(const std::string& base, int count) {
  std::string names;
  for (int i = 1; i <= count; ++i) names += FileName(base, i) + "\n";
  return names;
}

// One successful run of DECK with this placeholder and the table LIST. base and table are the
// exact bytes of the two inputs, and outputs[i] those of file i + 1. The number of outputs is also
// the number of names expected, so a case with none says that the table holds no value. err stays
// empty unless the run should warn.
struct SeriesCase {
  const char* what;
  std::string placeholder;
  std::string base;
  std::string table;
  std::vector<std::string> outputs;
  std::string err = "";
};

// GoogleTest finds this by the type of its argument and shows the case by its description, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.what; }

class Series : public ::testing::TestWithParam<SeriesCase> {};

// Exit status, both output streams, the bytes of each file and the number of files are all
// checked, so a case fails on a warning too many as well as on a wrong byte.
TEST_P(Series, WritesOneExactFilePerValue) {
  const SeriesCase& c = GetParam();
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", c.base);
  WriteFile(dir / "LIST", c.table);
  const RunResult run = RunTool(dir.path(), {"DECK", c.placeholder, "LIST"});
  const int count = static_cast<int>(c.outputs.size());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, CreditLine() + Names("DECK", count));
  EXPECT_EQ(run.err, c.err);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(ReadFile(dir / FileName("DECK", i + 1)), c.outputs[i]) << "file " << i + 1;
  }
  // The 2 are the template and the table. Any other file left in the directory makes the count
  // wrong.
  EXPECT_EQ(ListDir(dir.path()).size(), static_cast<size_t>(count) + 2);
  EXPECT_EQ(ReadFile(dir / "DECK.dat"), c.base);
}

// With the z after it in the case below, the placeholder starts at byte 130 of its line.
const std::string kLong128(128, 'a');

// A semicolon starts a comment only as the first byte of a table line, so "  ;b" is a value. An
// empty line that ends in a line feed is one too, while a last line of nothing but returns is not:
// "10\n\r" holds one value. Returns at the end of a value are dropped, and the line ends written
// are the template's. Byte-order marks and Ctrl-Z count as marks only at the very start and the
// very end. The s after a literal keeps its zero bytes, and a literal is split after \xBF so that
// the digit 1 does not join the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, Series,
    ::testing::Values(
        SeriesCase{"first occurrence per line only",
                   "XX",
                   "size XX of XX\nend\n",
                   ";comment\n10\n25\n",
                   {"size 10 of XX\nend\n", "size 25 of XX\nend\n"},
                   "seriesgen: warning: XX occurs again on line 1 of DECK.dat after the one "
                   "replaced; only the first on a line is replaced\n"},
        SeriesCase{"comments between values use no numbers",
                   "XX",
                   "v=XX\n",
                   ";a\nx\n;b\ny\n",
                   {"v=x\n", "v=y\n"}},
        SeriesCase{"an empty line and a line of blanks are values",
                   "XX",
                   "v=XX;\n",
                   "\n  ;b\n",
                   {"v=;\n", "v=  ;b;\n"}},
        SeriesCase{"empty table", "XX", "XX\n", "", {}},
        SeriesCase{"comments only", "XX", "XX\n", ";a\n;b", {}},
        SeriesCase{"line start, line end, inside a word",
                   "XX",
                   "XXa\nbXX\nfooXXbar\n",
                   "1\n",
                   {"1a\nb1\nfoo1bar\n"},
                   "seriesgen: warning: XX is replaced inside a longer word on line 1 of "
                   "DECK.dat; -W replaces whole words only\n"},
        SeriesCase{"overlapping occurrences",
                   "aa",
                   "aaa\n",
                   "b\n",
                   {"ba\n"},
                   "seriesgen: warning: aa is replaced inside a longer word on line 1 of "
                   "DECK.dat; -W replaces whole words only\n"},
        SeriesCase{"last lines without a line feed", "XX", "a\nXX", "1\n2", {"a\n1", "a\n2"}},
        SeriesCase{"CRLF template and table",
                   "XX",
                   "a XX\r\nb\r\n",
                   "1\r\n;c\r\n\r\n2\r\n",
                   {"a 1\r\nb\r\n", "a \r\nb\r\n", "a 2\r\nb\r\n"}},
        SeriesCase{"placeholder across byte 130, then again",
                   "PARAM",
                   kLong128 + "zPARAMb" + std::string(60, 'c') + "PARAM\n",
                   "7\n",
                   {kLong128 + "z7b" + std::string(60, 'c') + "PARAM\n"},
                   "seriesgen: warning: PARAM occurs again on line 1 of DECK.dat after the one "
                   "replaced; only the first on a line is replaced\n"
                   "seriesgen: warning: PARAM is replaced inside a longer word on line 1 of "
                   "DECK.dat; -W replaces whole words only\n"},
        SeriesCase{"a long table line is one value",
                   "XX",
                   "v=XX\n",
                   std::string(300, 'v') + "\n1\n",
                   {"v=" + std::string(300, 'v') + "\n", "v=1\n"}},
        SeriesCase{"zero bytes are data", "XX", "a\0XX\0b\n"s, "v\0w\n"s, {"a\0v\0w\0b\n"s}},
        SeriesCase{"percent and backslash are verbatim",
                   "XX",
                   "100% XX \\n\n",
                   "%s\\t\n",
                   {"100% %s\\t \\n\n"}},
        SeriesCase{
            "a final Ctrl-Z is an end mark", "XX", "XX\x1A\nXX\n\x1A", "1\n\x1A", {"1\x1A\n1\n"}},
        SeriesCase{
            "empty template",
            "XX",
            "",
            "1\n2\n",
            {"", ""},
            "seriesgen: warning: XX does not occur in DECK.dat; every file is a copy of it\n"},
        SeriesCase{"a byte-order mark starts the table, not its first line",
                   "XX",
                   "\xEF\xBB\xBFv=XX\n",
                   "\xEF\xBB\xBF;c\n\xEF\xBB\xBF"
                   "1\n",
                   {"\xEF\xBB\xBFv=\xEF\xBB\xBF"
                    "1\n"}},
        SeriesCase{"a byte-order mark alone is an empty table", "XX", "v=XX\n", "\xEF\xBB\xBF", {}},
        SeriesCase{"a last line of only returns is no value", "XX", "v=XX\n", "10\n\r", {"v=10\n"}},
        SeriesCase{"a table of one return has no value", "XX", "v=XX\n", "\r", {}},
        SeriesCase{"returns before a final end mark are no value",
                   "XX",
                   "v=XX\n",
                   "10\n\r\x1A",
                   {"v=10\n"}}),
    [](const auto& info) {
      // GoogleTest takes only letters, digits and underscores in these names and wants each one
      // different. Two descriptions that differ in punctuation alone would therefore clash, as
      // "a-b" and "a b" both become a_b.
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(*p) ? *p : '_';
      return name;
    });

// Gives the tool none, one and two of its three names. The output is compared whole, so no credit
// line may come before the message, and the directory must hold just the two inputs afterwards.
TEST(CommandLine, TooFewArgumentsSayWhichAreMissingAndPrintUsageOnly) {
  // Indexed by how many names were given: with none all three are missing, with two only the last.
  const char* const missing[] = {"BaseName, VariableName and TableName",
                                 "VariableName and TableName", "TableName"};
  for (size_t count = 0; count < 3; ++count) {
    ScratchDir dir;
    WriteFile(dir / "T", "1\n");
    WriteFile(dir / "B.dat", "X\n");
    std::vector<std::string> argv = {"./my-gen", "B", "X", "T"};
    // Keeps the program's name and the first count names, so a count of 1 leaves ./my-gen B.
    argv.resize(count + 1);
    // Started with an argv of its own because the usage lines must repeat the name the tool was
    // called by, ./my-gen, while the message keeps the fixed prefix seriesgen.
    const RunResult run = ToolProcess(dir.path(), argv).Wait();
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "seriesgen: missing " + std::string(missing[count]) +
                           "\nUsage: ./my-gen BaseName VariableName TableName\n"
                           "Try './my-gen --help' for more information.\n");
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"B.dat", "T"}));
  }
}

// Extra words change neither the status nor the files. The warning they cause is checked in the
// next test.
TEST(CommandLine, ArgumentsAfterTheThirdAreIgnored) {
  ScratchDir dir;
  WriteFile(dir / "T", "1\n");
  WriteFile(dir / "B.dat", "X\n");
  const RunResult run = RunTool(dir.path(), {"B", "X", "T", "extra", "more"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, CreditLine() + "B001.dat\n");
  EXPECT_EQ(ReadFile(dir / "B001.dat"), "1\n");
}

// Options count wherever they stand, until a "--" turns what follows into plain words. So -n after
// the names lists the files without writing them, but after "--" it is only an ignored argument
// and the files are written. With -H two names are enough, and a third is a usage error instead of
// a warning.
TEST(CommandLine, OptionsAfterTheLastNameAreReadAndOtherWordsWarnedOf) {
  const std::vector<std::string> inputs = {"DECK.dat", "HEAD", "LIST", "runs"};
  const std::vector<std::string> decks = {"DECK001.dat", "DECK002.dat"};
  const std::string written = "DECK001.dat\nDECK002.dat\n";
  const std::string into_runs = "runs/DECK001.dat\nruns/DECK002.dat\n";
  // here and in_runs list whole directories, so a file written in the wrong place fails the case
  // as surely as one that is missing.
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;  // after the credit line, when the run starts
    std::string err;
    std::vector<std::string> here, in_runs;  // the files after the run
  };
  const Case cases[] = {
      {{"DECK", "XX", "LIST", "-n"}, 0, written, "", inputs, {}},
      {{"DECK", "XX", "LIST", "-o", "runs"}, 0, into_runs, "", inputs, decks},
      {{"DECK", "XX", "LIST", "extra", "--output-dir=runs"},
       0,
       into_runs,
       "seriesgen: warning: the argument extra after TableName is ignored\n",
       inputs,
       decks},
      {{"DECK", "XX", "LIST", "--", "-n"},
       0,
       written,
       "seriesgen: warning: the argument -n after TableName is ignored\n",
       {"DECK.dat", "DECK001.dat", "DECK002.dat", "HEAD", "LIST", "runs"},
       {}},
      {{"-H", "DECK", "HEAD", "extra"},
       2,
       "seriesgen: with -H the table's header names the placeholders: give only BaseName and "
       "TableName\nUsage: seriesgen -H BaseName TableName\nTry 'seriesgen --help' for more "
       "information.\n",
       "",
       inputs,
       {}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", "v=XX\n");
    WriteFile(dir / "LIST", "1\n2\n");
    WriteFile(dir / "HEAD", "XX\n1\n2\n");
    // Made for every case, also those without -o, which is why runs stands in each list of what is
    // left.
    mkdir((dir / "runs").c_str(), 0755);
    const RunResult run = RunTool(dir.path(), c.args);
    // The first argument after the three words that begin each case tells the cases apart in a
    // failure.
    const std::string shown = c.args[3];
    EXPECT_EQ(run.exit_code, c.exit_code) << shown;
    // A usage error, status 2, comes before the run starts and so has no credit line.
    EXPECT_EQ(run.out, (c.exit_code == 2 ? "" : CreditLine()) + c.out) << shown;
    EXPECT_EQ(run.err, c.err) << shown;
    EXPECT_EQ(ListDir(dir.path()), c.here) << shown;
    EXPECT_EQ(ListDir(dir / "runs"), c.in_runs) << shown;
  }
}

// An empty placeholder is refused before anything is written. The message stands on standard
// output without the seriesgen prefix and without a usage line, unlike the other usage errors, and
// is compared whole.
TEST(CommandLine, EmptyVariableNameIsAUsageError) {
  ScratchDir dir;
  WriteFile(dir / "T", "1\n");
  WriteFile(dir / "B.dat", "X\n");
  const RunResult run = RunTool(dir.path(), {"B", "", "T"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out,
            "VariableName must not be empty\nTry 'seriesgen --help' for more information.\n");
  EXPECT_EQ(ListDir(dir.path()).size(), 2u);
}

// One run with its fixture. outputs names only the files worth reading back and need not list all
// that are written; the names printed in out show the rest. An empty outputs together with exit
// status 1 has a further meaning: the directory runs must then be empty.
struct OptionsCase {
  const char* what;
  std::vector<std::string> args;
  std::map<std::string, std::string> files;  // written before the run
  int exit_code;
  std::string out;                             // after the credit line, when the run starts
  std::map<std::string, std::string> outputs;  // expected after the run
  std::string err = "";
};

// A usage error ends with the usage line and the line that points to the help.
const std::string kUsage =
    "Usage: seriesgen BaseName VariableName TableName\nTry 'seriesgen --help' for more "
    "information.\n";

// Runs each option beside an otherwise plain series, so that a change in the name, the number's
// width or the directory shows alone. The extension applies to the template as well as to the
// outputs, while -o moves only the outputs: with mol/DECK and runs/ the file is runs/DECK0001.gjf.
TEST(Options, EachChangesOnlyWhatItSays) {
  const std::map<std::string, std::string> deck = {{"DECK.dat", "v=XX\n"}, {"LIST", "1\n2\n"}};
  const OptionsCase cases[] = {
      {"an extension",
       {"-x", "gjf", "DECK", "XX", "LIST"},
       {{"DECK.gjf", "v=XX\n"}, {"LIST", "1\n"}},
       0,
       "DECK001.gjf\n",
       {{"DECK001.gjf", "v=1\n"}}},
      {"a long extension",
       {"--extension=inp", "DECK", "XX", "LIST"},
       {{"DECK.inp", "v=XX\n"}, {"LIST", "1\n"}},
       0,
       "DECK001.inp\n",
       {{"DECK001.inp", "v=1\n"}}},
      {"no extension",
       {"-x", "", "DECK", "XX", "LIST"},
       {{"DECK", "v=XX\n"}, {"LIST", "1\n"}},
       0,
       "DECK001\n",
       {{"DECK001", "v=1\n"}}},
      {"a width",
       {"-w", "5", "DECK", "XX", "LIST"},
       deck,
       0,
       "DECK00001.dat\nDECK00002.dat\n",
       {{"DECK00001.dat", "v=1\n"}, {"DECK00002.dat", "v=2\n"}}},
      {"a width of one",
       {"--width=1", "DECK", "XX", "LIST"},
       deck,
       0,
       "DECK1.dat\nDECK2.dat\n",
       {{"DECK1.dat", "v=1\n"}}},
      {"an output directory",
       {"-o", "runs", "DECK", "XX", "LIST"},
       deck,
       0,
       "runs/DECK001.dat\nruns/DECK002.dat\n",
       {{"runs/DECK001.dat", "v=1\n"}}},
      {"an output directory, the template elsewhere",
       {"--output-dir=runs/", "-x", "gjf", "-w", "4", "mol/DECK", "XX", "LIST"},
       {{"mol/DECK.gjf", "v=XX\n"}, {"LIST", "1\n"}},
       0,
       "runs/DECK0001.gjf\n",
       {{"runs/DECK0001.gjf", "v=1\n"}}},
      {"a missing output directory",
       {"-o", "nowhere", "DECK", "XX", "LIST"},
       deck,
       1,
       "Unable to open OutputDir nowhere: No such file or directory\n",
       {}},
      {"an output directory that is a file",
       {"-o", "LIST", "DECK", "XX", "LIST"},
       deck,
       1,
       "Unable to open OutputDir LIST: Not a directory\n",
       {}},
      {"-- before a name that starts with -",
       {"--", "-D", "XX", "LIST"},
       {{"-D.dat", "v=XX\n"}, {"LIST", "1\n"}},
       0,
       "-D001.dat\n",
       {{"-D001.dat", "v=1\n"}}},
      {"an option after the names is read as before them",
       {"DECK", "XX", "LIST", "-w", "9"},
       deck,
       0,
       "DECK000000001.dat\nDECK000000002.dat\n",
       {{"DECK000000002.dat", "v=2\n"}}},
      {"an input under an output's name in the output directory",
       {"-o", "runs", "DECK", "XX", "LIST"},
       deck,
       1,
       "runs/DECK001.dat\nUnable to create runs/DECK001.dat: it is an input file\n"
       "runs/DECK002.dat\n",
       {{"DECK.dat", "v=XX\n"}, {"runs/DECK002.dat", "v=2\n"}}},
  };
  for (const OptionsCase& c : cases) {
    ScratchDir dir;
    // Both directories come before the files, since some fixtures are placed inside them.
    mkdir((dir / "runs").c_str(), 0755);
    mkdir((dir / "mol").c_str(), 0755);
    for (const auto& [name, content] : c.files) WriteFile(dir / name, content);
    // This case is picked by the start of its description, so rewording it would drop the link
    // that the case is about. The link's target is relative to runs, where the link lies, and so
    // leads to the template one level up.
    if (std::string(c.what).starts_with("an input under")) {
      ASSERT_EQ(symlink("../DECK.dat", (dir / "runs/DECK001.dat").c_str()), 0);
    }
    const RunResult run = RunTool(dir.path(), c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(run.out, CreditLine() + c.out) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    for (const auto& [name, content] : c.outputs) {
      EXPECT_EQ(ReadFile(dir / name), content) << c.what << ": " << name;
    }
    // Where the run fails before any output, runs must have stayed empty. The case with the link
    // also ends with status 1 but lists outputs, and is not held to this.
    if (c.exit_code == 1 && c.outputs.empty()) {
      EXPECT_EQ(ListDir(dir / "runs"), std::vector<std::string>{}) << c.what;
    }
  }
}

// The template's directory mol is cut off at the backslash and only T is carried over. As "out\\"
// already ends in a separator, none is added: the name printed is out\T001.dat. The file is then
// read back by the same path with a forward slash.
TEST(Options, AnOutputDirectoryTakesTheLastPartOfAWindowsPath) {
  if (!UnderWine()) GTEST_SKIP() << "a backslash separates directories on Windows only";
  ScratchDir dir;
  mkdir((dir / "mol").c_str(), 0755);
  mkdir((dir / "out").c_str(), 0755);
  WriteFile(dir / "mol/T.dat", "v=XX\n");
  WriteFile(dir / "LIST", "1\n");
  const RunResult run = RunTool(dir.path(), {"-o", "out\\", "mol\\T", "XX", "LIST"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, CreditLine() + "out\\T001.dat\n");
  EXPECT_EQ(ReadFile(dir / "out/T001.dat"), "v=1\n");
}

// The help's usage lines show where the options go.
const std::string kHelpUsage =
    "Usage: seriesgen [OPTION]... BaseName VariableName TableName\n"
    "Usage: seriesgen -H [OPTION]... BaseName TableName\n"
    "Usage: seriesgen -g NAME=VALUES... [OPTION]... BaseName\nWrites BaseName001.dat";

// Asking for help or the version succeeds even where names are missing or an unknown option
// follows, as in -nh -q, because the first option that answers ends the reading. In -nq the
// unknown letter comes first, so that one is an error.
TEST(Options, HelpVersionAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;  // its first lines
  };
  const Case cases[] = {
      {{"-h"}, 0, kHelpUsage},
      {{"--help", "DECK", "XX", "LIST"}, 0, kHelpUsage},
      // Short options bundle, and the first that answers decides.
      {{"-nh", "-q"}, 0, kHelpUsage},
      {{"-hx"}, 0, kHelpUsage},
      {{"--version"}, 0, CreditLine()},
      {{"-q", "DECK", "XX", "LIST"}, 2, "seriesgen: unknown option '-q'\n" + kUsage},
      {{"--colour", "DECK", "XX", "LIST"}, 2, "seriesgen: unknown option '--colour'\n" + kUsage},
      {{"-nq"}, 2, "seriesgen: unknown option '-q'\n" + kUsage},
      {{"--help=all"}, 2, "seriesgen: option '--help' takes no value\n" + kUsage},
      {{"DECK", "XX", "-x"}, 0, CreditLine()},  // a name, not an option
      {{"-x"}, 2, "seriesgen: option '-x' needs a value\n" + kUsage},
      {{"--output-dir"}, 2, "seriesgen: option '--output-dir' needs a value\n" + kUsage},
      {{"-w", "0", "DECK", "XX", "LIST"},
       2,
       "seriesgen: invalid width '0': it must be a number from 1 to 18\n" + kUsage},
      {{"-w19", "DECK", "XX", "LIST"},
       2,
       "seriesgen: invalid width '19': it must be a number from 1 to 18\n" + kUsage},
      {{"--width=3x", "DECK", "XX", "LIST"},
       2,
       "seriesgen: invalid width '3x': it must be a number from 1 to 18\n" + kUsage},
      {{"-x", "gjf", "DECK", "XX"}, 2, "seriesgen: missing TableName\n" + kUsage},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", "v=XX\n");
    WriteFile(dir / "LIST", "");
    // A table whose name looks like an option: with only two names before it, a last -x is taken
    // as the third name. Both tables are empty, so even a run that starts writes no file and the
    // listing below holds for every case.
    WriteFile(dir / "-x", "");
    const RunResult run = RunTool(dir.path(), c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args[0];
    // Help and version texts are compared by their first lines only, because more may follow.
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out) << c.args[0];
    if (c.exit_code != 0) {
      // With the beginning already equal, an equal length means that the whole output of a usage
      // error matches.
      EXPECT_EQ(run.out.size(), c.out.size()) << c.args[0];
    }
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"-x", "DECK.dat", "LIST"}));
  }
}

// Looks for each option as the help spells it, short and long form together. The two spaces after
// the last "--" matter: without them any long option would match, and the entry for the bare "--"
// could be missing unnoticed.
TEST(Options, HelpNamesEveryOption) {
  ScratchDir dir;
  const RunResult run = RunTool(dir.path(), {"--help"});
  for (const char* option : {"-x, --extension=EXT", "-w, --width=N", "-o, --output-dir=DIR",
                             "-h, --help", "--version", "-E, --stderr", "--changed",
                             "-v, --verbose", "--progress", "-W, --word", "--strict", "--  "}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

// Runs the same directory three times: with the dash as standard input, with ./- as a file, and
// with standard input and standard output on one file.
TEST(Inputs, ADashReadsTheTableFromStandardInput) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  // Begins with a byte-order mark, which must be dropped from standard input as it is from a table
  // file. Otherwise it would show up in front of the 1 in the first output.
  WriteFile(dir / "values",
            "\xEF\xBB\xBF"
            "1\n2\n");
  // A file really named - lies in the directory, so a tool that opened it in place of standard
  // input would write its text and be found out.
  WriteFile(dir / "-", "from the file\n");
  RunOptions options;
  options.stdin_file = "values";
  const RunResult run = RunTool(dir.path(), {"DECK", "XX", "-"}, options);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, CreditLine() + "DECK001.dat\nDECK002.dat\n");
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"), "v=1\n");
  EXPECT_EQ(ReadFile(dir / "DECK002.dat"), "v=2\n");
  // A file named - is given as ./-.
  const RunResult file_run = RunTool(dir.path(), {"DECK", "XX", "./-"}, options);
  // The first run left v=1 under this name, so the new content shows that ./- was opened as a file
  // even though standard input was still given.
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"), "v=from the file\n");
  // Standard input appended to by standard output is refused like a table file.
  options.stdout_mode = StdoutMode::kFile;
  // Standard input still comes from values, so both streams now meet in one file. The refusal is
  // expected on standard error, as standard output would add it to the input.
  options.stdout_file = "values";
  const RunResult loop = RunTool(dir.path(), {"DECK", "XX", "-"}, options);
  EXPECT_EQ(loop.exit_code, 1);
  EXPECT_EQ(loop.err, "seriesgen: standard output is the input file -; nothing is written\n");
}

// With the standard descriptors closed there is no message to compare, so the test goes by the
// exit status and by the directory, which must hold the template and no output.
TEST(Inputs, ADashWithStandardInputClosedCannotBeOpened) {
  if (UnderWine()) GTEST_SKIP() << kWineClosed;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  RunOptions options = StdoutTo(StdoutMode::kAllClosed);
  const RunResult run = RunTool(dir.path(), {"DECK", "XX", "-"}, options);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"DECK.dat"});
}

// Three values give three files but one warning. A placeholder that is not found is no failure:
// the status stays 0 and each file is a plain copy of the template.
TEST(Inputs, APlaceholderThatNeverOccursIsToldOnce) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LIST", "1\n2\n3\n");
  const RunResult run = RunTool(dir.path(), {"DECK", "YY", "LIST"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err,
            "seriesgen: warning: YY does not occur in DECK.dat; every file is a copy of it\n");
  EXPECT_EQ(ReadFile(dir / "DECK003.dat"), "v=XX\n");
}

// The table is opened before the template, so where both are missing only the table is named. A
// directory under an input's name is refused like a missing file, with its own reason. The
// messages belong to a run that has started and so follow the credit line.
TEST(Inputs, OneThatCannotBeOpenedIsReportedAndNothingIsWritten) {
  struct Case {
    bool table, base, table_is_dir, base_is_dir;
    std::string message;
  };
  const Case cases[] = {
      {false, true, false, false, "Unable to open ScriptFile LIST: No such file or directory\n"},
      {false, false, false, false, "Unable to open ScriptFile LIST: No such file or directory\n"},
      {true, false, false, false, "Unable to open Base sub/DECK.dat: No such file or directory\n"},
      {true, true, true, false, "Unable to open ScriptFile LIST: Is a directory\n"},
      {true, true, false, true, "Unable to open Base sub/DECK.dat: Is a directory\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    mkdir((dir / "sub").c_str(), 0755);
    // A directory takes the place of the file, so table and base do not matter where the matching
    // is_dir flag is set.
    if (c.table_is_dir) {
      mkdir((dir / "LIST").c_str(), 0755);
    } else if (c.table) {
      WriteFile(dir / "LIST", "1\n");
    }
    if (c.base_is_dir) {
      mkdir((dir / "sub/DECK.dat").c_str(), 0755);
    } else if (c.base) {
      WriteFile(dir / "sub/DECK.dat", "XX\n");
    }
    const RunResult run = RunTool(dir.path(), {"sub/DECK", "XX", "LIST"});
    EXPECT_EQ(run.exit_code, 1) << c.message;
    EXPECT_EQ(run.out, CreditLine() + c.message);
    // sub holds the template, or the directory in its place, and nothing else, since the outputs
    // would have been written there too.
    EXPECT_EQ(ListDir(dir / "sub").size(), c.base || c.base_is_dir ? 1u : 0u);
  }
}

// The extension is added to whatever name is given, so sub/DECK.dat is looked for as
// sub/DECK.dat.dat. The hint needs three things: the name ends in the extension with its point,
// something is left in front of it, and a file has the name as given. Each case without a hint
// breaks one of these.
TEST(Inputs, ABaseNameGivenWithTheExtensionIsToldHowToNameTheTemplate) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"sub/DECK.dat", "XX", "LIST"},
       "Unable to open Base sub/DECK.dat.dat: No such file or directory (BaseName names the "
       "template without .dat: sub/DECK for sub/DECK.dat)\n"},
      {{"-x", "inp", "sub/DECK.inp", "XX", "LIST"},
       "Unable to open Base sub/DECK.inp.inp: No such file or directory (BaseName names the "
       "template without .inp: sub/DECK for sub/DECK.inp)\n"},
      // A name that only looks like it, or that is the extension alone, gets no hint.
      {{"sub/DECKdat", "XX", "LIST"},
       "Unable to open Base sub/DECKdat.dat: No such file or directory\n"},
      {{".dat", "XX", "LIST"}, "Unable to open Base .dat.dat: No such file or directory\n"},
      // Nor one where no file has the name given either: the template is missing.
      {{"sub/NONE.dat", "XX", "LIST"},
       "Unable to open Base sub/NONE.dat.dat: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    mkdir((dir / "sub").c_str(), 0755);
    WriteFile(dir / "sub/DECK.dat", "XX\n");
    WriteFile(dir / "sub/DECK.inp", "XX\n");
    WriteFile(dir / "LIST", "1\n");
    const RunResult run = RunTool(dir.path(), c.args);
    EXPECT_EQ(run.exit_code, 1) << c.message;
    EXPECT_EQ(run.out, CreditLine() + c.message);
    // The two templates and no output: the hint only advises, and the run does not go on with the
    // shorter name.
    EXPECT_EQ(ListDir(dir / "sub").size(), 2u);
  }
}

// Three digits are the least a number takes, not the most: 7 is written as 007, and 1000 takes
// four digits without being cut or starting again.
TEST(Outputs, NumbersGrowPastThreeDigits) {
  ScratchDir dir;
  std::string table;
  for (int i = 1; i <= 1000; ++i) table += std::to_string(i) + "\n";
  WriteFile(dir / "LIST", table);
  WriteFile(dir / "RUN.dat", "n=N\n");
  const RunResult run = RunTool(dir.path(), {"RUN", "N", "LIST"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, CreditLine() + Names("RUN", 1000));
  EXPECT_EQ(ReadFile(dir / "RUN007.dat"), "n=7\n");
  EXPECT_EQ(ReadFile(dir / "RUN1000.dat"), "n=1000\n");
}

TEST(Outputs, AnExistingFileIsOverwrittenWhole) {
  ScratchDir dir;
  WriteFile(dir / "LIST", "1\n");
  WriteFile(dir / "RUN.dat", "n=N\n");
  // Far longer than the 4 bytes that replace it, so a file that was not cut to its new length
  // would still end in old bytes.
  WriteFile(dir / "RUN001.dat", std::string(10000, 'o'));
  const RunResult run = RunTool(dir.path(), {"RUN", "N", "LIST"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "RUN001.dat"), "n=1\n");
}

// The outputs come upon different states of their names one after another, so whatever the tool
// carries from one output to the next is put to the test in each change.
TEST(Outputs, ASeriesWrittenOverAnEarlierOneIsExactWhateverEachNameHolds) {
  ScratchDir dir;
  WriteFile(dir / "LIST", "1\n2\n3\n4\n5\n6\n");
  WriteFile(dir / "RUN.dat", "n=N\n");
  // Existing, missing, empty, an input, existing, missing: each way from one to the next.
  WriteFile(dir / "RUN001.dat", std::string(10000, 'o'));
  WriteFile(dir / "RUN003.dat", "");
  // Writing through this link would overwrite the table while its values are still being read. The
  // fourth value is lost with a message, and the fifth keeps its own number.
  ASSERT_EQ(symlink("LIST", (dir / "RUN004.dat").c_str()), 0);
  WriteFile(dir / "RUN005.dat", "old\n");
  const RunResult run = RunTool(dir.path(), {"RUN", "N", "LIST"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out,
            CreditLine() + Names("RUN", 4) +
                "Unable to create RUN004.dat: it is an input file\nRUN005.dat\nRUN006.dat\n");
  // Leaves out 4, whose name still leads to the table. That the table is unharmed is checked after
  // the loop.
  for (int i : {1, 2, 3, 5, 6}) {
    EXPECT_EQ(ReadFile(dir / FileName("RUN", i)), "n=" + std::to_string(i) + "\n") << i;
  }
  EXPECT_EQ(ReadFile(dir / "LIST"), "1\n2\n3\n4\n5\n6\n");
}

// Names outside ASCII, with a space in them, and very long paths must reach the file system and
// the printed list unchanged.
TEST(Outputs, NamesOfAnyLettersAndLengthWork) {
  struct Case {
    std::string dir;  // made first, in the scratch directory
    std::string base;
  };
  std::string deep;
  // Six parts of 50 letters and a slash make 306 characters. Each part is short by itself; it is
  // the whole path that is long.
  for (int i = 0; i < 6; ++i) deep += std::string(50, 'a' + i) + "/";
  const Case cases[] = {
      {"d\u00e9cks \u0394T", "d\u00e9cks \u0394T/r\u00e9sum\u00e9 \u03b1\u03b2"},
      {deep, deep + "run"},  // a path of more than 300 characters
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // Makes the parents as well, which the deep path needs.
    std::filesystem::create_directories(dir / c.dir);
    WriteFile(dir / (c.base + ".dat"), "v=XX\n");
    WriteFile(dir / "LIST", "1\n");
    const RunResult run = RunTool(dir.path(), {c.base, "XX", "LIST"});
    EXPECT_EQ(run.exit_code, 0) << c.base;
    EXPECT_EQ(run.out, CreditLine() + c.base + "001.dat\n");
    EXPECT_EQ(ReadFile(dir / (c.base + "001.dat")), "v=1\n") << c.base;
  }
}

// The name is printed before the file is opened, so it comes ahead of its own error message. The
// failed output uses up its value and its number: 2 goes into RUN002.dat and does not move up to
// take the place of 1.
TEST(Outputs, OneThatCannotBeCreatedUsesItsNumberAndTheRunGoesOn) {
  ScratchDir dir;
  WriteFile(dir / "LIST", "1\n2\n");
  WriteFile(dir / "RUN.dat", "n=N\n");
  mkdir((dir / "RUN001.dat").c_str(), 0755);
  const RunResult run = RunTool(dir.path(), {"RUN", "N", "LIST"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out,
            CreditLine() + "RUN001.dat\nUnable to create RUN001.dat: Is a directory\nRUN002.dat\n");
  EXPECT_EQ(ReadFile(dir / "RUN002.dat"), "n=2\n");
}

// An input is known by the file it is and not by its name: the table is met under its own name,
// the template through a symbolic link and through a hard link. Only the fourth value has a free
// name, and it is still written after three refusals.
TEST(Outputs, InputsUnderAnOutputNameAreLeftUntouched) {
  ScratchDir dir;
  // The table is the second output's name; the template is linked under the first and third.
  WriteFile(dir / "DECK002.dat", "1\n2\n3\n4\n");
  WriteFile(dir / "DECK.dat", "v=XX\n");
  ASSERT_EQ(symlink("DECK.dat", (dir / "DECK001.dat").c_str()), 0);
  ASSERT_EQ(link((dir / "DECK.dat").c_str(), (dir / "DECK003.dat").c_str()), 0);
  const RunResult run = RunTool(dir.path(), {"DECK", "XX", "DECK002.dat"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, CreditLine() +
                         "DECK001.dat\nUnable to create DECK001.dat: it is an input file\n"
                         "DECK002.dat\nUnable to create DECK002.dat: it is an input file\n"
                         "DECK003.dat\nUnable to create DECK003.dat: it is an input file\n"
                         "DECK004.dat\n");
  EXPECT_EQ(ReadFile(dir / "DECK002.dat"), "1\n2\n3\n4\n");
  EXPECT_EQ(ReadFile(dir / "DECK.dat"), "v=XX\n");
  EXPECT_EQ(ReadFile(dir / "DECK004.dat"), "v=4\n");
}

// Every write to /dev/full fails for want of space. The list of names is lost and the status
// becomes 1, but the series itself must be complete, and the error is told once although several
// lines could not be written.
TEST(StandardOutputFailure, FullDeviceStillWritesEverySeriesFile) {
  if (access("/dev/full", F_OK) != 0) GTEST_SKIP() << "/dev/full is Linux's";
  ScratchDir dir;
  WriteFile(dir / "LIST", "1\n2\n");
  WriteFile(dir / "RUN.dat", "n=N\n");
  const RunResult run = RunTool(dir.path(), {"RUN", "N", "LIST"}, StdoutTo(StdoutMode::kDevFull));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "seriesgen: write error on standard output: No space left on device\n");
  EXPECT_EQ(ReadFile(dir / "RUN001.dat"), "n=1\n");
  EXPECT_EQ(ReadFile(dir / "RUN002.dat"), "n=2\n");
}

// Listing the names into an input would change what is being read, so the run stops before its
// first line. The unchanged bytes of both inputs show that not even the credit line was written,
// and the message goes to standard error.
TEST(StandardOutputAimed, AtAnInputWritesNothing) {
  for (const char* input : {"LIST", "DECK.dat"}) {
    ScratchDir dir;
    WriteFile(dir / "LIST", "1\n2\n");
    WriteFile(dir / "DECK.dat", "v=XX\n");
    RunOptions options;
    options.stdout_mode = StdoutMode::kFile;
    options.stdout_file = input;
    const RunResult run = RunTool(dir.path(), {"DECK", "XX", "LIST"}, options);
    EXPECT_EQ(run.exit_code, 1) << input;
    EXPECT_EQ(run.err,
              "seriesgen: standard output is the input file "s + input + "; nothing is written\n");
    EXPECT_EQ(ReadFile(dir / "LIST"), "1\n2\n");
    EXPECT_EQ(ReadFile(dir / "DECK.dat"), "v=XX\n");
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"DECK.dat", "LIST"}));
  }
}

// Here standard output is a file that the series would write. It must not be cut short or
// replaced, so the output is refused and the file ends up holding the list of names, with the
// refusal in it.
TEST(StandardOutputAimed, AtAnOutputFailsThatOutputAndTheRunGoesOn) {
  ScratchDir dir;
  WriteFile(dir / "LIST", "1\n2\n");
  WriteFile(dir / "DECK.dat", "v=XX\n");
  RunOptions options;
  options.stdout_mode = StdoutMode::kFile;
  options.stdout_file = "DECK001.dat";
  const RunResult run = RunTool(dir.path(), {"DECK", "XX", "LIST"}, options);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"),
            CreditLine() +
                "DECK001.dat\nUnable to create DECK001.dat: it is standard output\nDECK002.dat\n");
  EXPECT_EQ(ReadFile(dir / "DECK002.dat"), "v=2\n");
}

// Starts a run whose table is a FIFO fed by the test, so that the run waits in the middle.
struct WaitingRun {
  // The members are set in the order of their declaration, and the steps depend on it. The FIFO
  // must exist before the tool looks for its table, and opening it for writing waits until a
  // reader has opened it, so the tool must be running by then. O_CLOEXEC keeps the writing end out
  // of programs started later; one that held it would keep the table from ever ending.
  WaitingRun(const std::string& dir, const RunOptions& options = {})
      : table_made(mkfifo((dir + "/LA").c_str(), 0644) == 0),
        tool(dir, {"seriesgen", "DECK", "XX", "LA"}, options),
        table(open((dir + "/LA").c_str(), O_WRONLY | O_CLOEXEC)) {}
  // Runs before the members are destroyed, so the tool sees its table end before its own object
  // goes, also when a test stops early.
  ~WaitingRun() {
    if (table >= 0) close(table);
  }
  // Returns nothing because ASSERT_EQ needs a function that does. A failure here ends only this
  // call, and the test goes on after it.
  void Send(const std::string& text) {
    ASSERT_EQ(write(table, text.data(), text.size()), ssize_t(text.size()));
  }
  // Closing the only writing end is what the tool reads as the end of the table. The -1 keeps the
  // destructor from closing the same number again, which by then could belong to another file.
  void EndTable() {
    close(table);
    table = -1;
  }
  // Keep these three in this order; the constructor relies on it.
  bool table_made;
  ToolProcess tool;
  int table;
};

// The first run is held in the middle by its FIFO while a second one starts on the same names. If
// they ran together, the files could hold a mix of both. The second must say that it waits, write
// nothing until the first has ended, and then replace the whole series.
TEST(Runs, TwoOnOneSeriesRunOneAfterTheOther) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LB", "b1\nb2\n");
  WaitingRun first(dir.path());
  ASSERT_TRUE(first.table_made);
  first.Send("a1\n");
  // The first file is complete only once the run is well under way, so from here on the second run
  // is sure to find it busy.
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(dir / "DECK001.dat") == "v=a1\n"; }));
  // The second run, in a directory of its own for its captured output, waits for the first.
  ScratchDir other;
  // Started from another directory, so the template and the table are given by their full paths,
  // and the outputs go beside the template.
  ToolProcess second(other.path(), {"seriesgen", dir / "DECK", "XX", dir / "LB"});
  ASSERT_TRUE(WaitUntil([&] { return !CapturedErr(other.path()).empty(); }));
  EXPECT_EQ(CapturedErr(other.path()),
            "seriesgen: waiting for another run that writes into " + dir.path() + " to end\n");
  // Still the first run's content: the second has announced its wait and not touched the file.
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"), "v=a1\n");
  // A change of the template while the second run waits is no change during its run.
  WriteFile(dir / "DECK.dat", "w=XX\n");
  first.Send("a2\n");
  first.EndTable();
  // The first can end because its table has, and only then can the second go on.
  const RunResult first_run = first.tool.Wait();
  const RunResult second_run = second.Wait();
  EXPECT_EQ(first_run.exit_code, 0);
  EXPECT_EQ(second_run.exit_code, 0);
  // The value b1 shows that the second run wrote last, and the w that it used the template as it
  // stood after the wait.
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"), "w=b1\n");
  EXPECT_EQ(ReadFile(dir / "DECK002.dat"), "w=b2\n");
}

// Output to a pipe is commonly held back until a buffer is full or the program ends. Here the
// names must arrive while the tool is still waiting for more of its table, which stays open until
// they have been compared.
TEST(Runs, APipeReaderSeesEachNameWhileTheRunWaits) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  RunOptions options;
  options.stdout_mode = StdoutMode::kPipe;
  WaitingRun run(dir.path(), options);
  ASSERT_TRUE(run.table_made);
  run.Send("1\n2\n");
  const std::string expected = CreditLine() + "DECK001.dat\nDECK002.dat\n";
  std::string seen;
  pollfd ready = {run.tool.stdout_pipe(), POLLIN, 0};
  char chunk[256];
  // Each wait lasts at most 5 seconds, and a closed pipe ends the loop as well. Names that never
  // come thus show up as a difference below and do not hang the test.
  while (seen.size() < expected.size() && poll(&ready, 1, 5000) == 1) {
    const ssize_t count = read(run.tool.stdout_pipe(), chunk, sizeof chunk);
    if (count <= 0) break;
    seen.append(chunk, count);
  }
  EXPECT_EQ(seen, expected);
  run.EndTable();
  EXPECT_EQ(run.tool.Wait().exit_code, 0);
}

// The same promise where the tool is busy with a file and not waiting for its table. It is held at
// the second output, so both names must have been sent before that output is opened.
TEST(Runs, APipeReaderSeesEachNameWhileALargeTemplateIsCopied) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  ScratchDir dir;
  std::string base;
  while (base.size() < 300 * 1024) base += "a line of the template with XX in it\n";
  // More than 300 KiB with a placeholder on each line, so the copy cannot fit into one small
  // buffer.
  WriteFile(dir / "DECK.dat", base);
  WriteFile(dir / "LIST", "1\n2\n");
  // The second output is a FIFO that nobody reads yet, so the tool waits there.
  ASSERT_EQ(mkfifo((dir / "DECK002.dat").c_str(), 0644), 0);
  ToolProcess tool(dir.path(), {"seriesgen", "DECK", "XX", "LIST"}, StdoutTo(StdoutMode::kPipe));
  const std::string expected = CreditLine() + "DECK001.dat\nDECK002.dat\n";
  std::string seen;
  pollfd ready = {tool.stdout_pipe(), POLLIN, 0};
  char chunk[256];
  // Waits for up to 5 seconds at a time, as in the test before.
  while (seen.size() < expected.size() && poll(&ready, 1, 5000) == 1) {
    const ssize_t count = read(tool.stdout_pipe(), chunk, sizeof chunk);
    if (count <= 0) break;
    seen.append(chunk, count);
  }
  EXPECT_EQ(seen, expected);
  // Opening the reading end lets the tool's own opening of this output go through. It comes after
  // the comparison, as the tool would otherwise no longer be held while the names are read.
  const int fifo = open((dir / "DECK002.dat").c_str(), O_RDONLY);
  // Reads until the tool closes its end. A FIFO holds only so much, so without a reader the tool
  // would stop in the middle of the file and the wait below would not return.
  while (read(fifo, chunk, sizeof chunk) > 0) {
  }
  close(fifo);
  EXPECT_EQ(tool.Wait().exit_code, 0);
}

// A run started with the interrupt signal ignored, as a shell does for background jobs, must not
// turn it back on. The signal is sent in the middle of the run, and the value sent after it must
// still become a file.
TEST(Runs, SigintIgnoredAtStartStaysIgnored) {
  if (UnderWine()) GTEST_SKIP() << kWineSignal;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  RunOptions options;
  options.ignore_sigint = true;
  WaitingRun run(dir.path(), options);
  ASSERT_TRUE(run.table_made);
  run.Send("1\n");
  // Seeing the first name proves that the tool has finished starting and is at work, so the signal
  // cannot arrive before its handling is set up.
  ASSERT_TRUE(WaitUntil([&] { return CapturedOut(dir.path()) == CreditLine() + "DECK001.dat\n"; }));
  kill(run.tool.pid(), SIGINT);
  run.Send("2\n");
  run.EndTable();
  const RunResult result = run.tool.Wait();
  // Zero means that no signal ended the tool, and the exit status below that it finished as usual.
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "DECK002.dat"), "v=2\n");
}

// The system gives a newly opened file the lowest free descriptor, so a tool started with 0, 1 and
// 2 closed could find its own files behind the standard streams. YY is not in the template, which
// brings about the warning this needs.
TEST(Runs, ClosedStandardDescriptorsAreNotTakenByItsFiles) {
  if (UnderWine()) GTEST_SKIP() << kWineClosed;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LIST", "1\n2\n");
  // The warning goes to standard error while the first output is open: were that output given
  // descriptor 2, the warning would end up inside it.
  const RunResult run =
      RunTool(dir.path(), {"DECK", "YY", "LIST"}, StdoutTo(StdoutMode::kAllClosed));
  EXPECT_EQ(run.exit_code, 1);  // standard output could not be written
  // The exact copy shows that no name and no warning was written into the file.
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"), "v=XX\n");
  EXPECT_EQ(ReadFile(dir / "DECK002.dat"), "v=XX\n");
}

}  // namespace
}  // namespace seriesgen::testing
