// Runs the built tool on tables of columns (-d, -H), with a manifest (-m) and as a dry run (-n),
// and checks what it prints, its exit status and every file it leaves.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "tool_runner.h"

namespace seriesgen::testing {
namespace {

using namespace std::string_literals;

// A usage error ends with the usage line and the line that points to the help.
const std::string kTry = "Try 'seriesgen --help' for more information.\n";
// Both usage texts are built from kTry while the program starts. Objects at namespace scope in one
// source file are initialised in the order they are defined, so kTry has to stay above them; moved
// below, it would still be unconstructed when read here.
const std::string kUsage = "Usage: seriesgen BaseName VariableName TableName\n" + kTry;
// The form expected once -H is in effect: the header names the placeholders, so VariableName drops
// out of the line.
const std::string kHeaderUsage = "Usage: seriesgen -H BaseName TableName\n" + kTry;

// The names a directory should hold: each given file's first path component.
std::vector<std::string> TopLevelNames(
    const std::vector<std::map<std::string, std::string>>& sets) {
  // The set removes duplicates and sorts, and the tests need both: a name may be an input and an
  // output at once, and the result is compared element by element with what ListDir returns. For
  // example "r,s/" and "r,s/DECK001.dat" both give the one entry "r,s".
  std::set<std::string> names;
  for (const auto& files : sets) {
    // A name without a slash makes find return npos, and substr then keeps the whole name.
    for (const auto& [name, content] : files) names.insert(name.substr(0, name.find('/')));
  }
  return {names.begin(), names.end()};
}

// Turns a description into a test name. GoogleTest accepts only letters, digits and underscores
// there and wants each name in a suite to be unique, so two descriptions must not differ in
// punctuation alone. "-d overrides" becomes "_d_overrides".
std::string CaseName(const char* what) {
  std::string name;
  for (const char* p = what; *p; ++p) {
    // Without the cast a char above 127 could reach isalnum as a negative number, which is
    // undefined.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

// ---------------------------------------------------------------------------------------------
// Tables of columns: how rows are split, where the placeholders come from, how several of them
// are replaced on one line, and rows that do not fit.

struct ColumnCase {
  // Serves twice: CaseName makes the test's name from it, and PrintTo shows it when the case
  // fails.
  const char* what;
  std::vector<std::string> args;  // the table is LIST (also standard input), the template DECK.dat
  std::string table;
  std::string deck;
  int exit_code;
  std::string out;                             // after the credit line
  std::map<std::string, std::string> outputs;  // every file the run leaves beside its inputs
  std::string err = "";
};

// GoogleTest finds this overload through the namespace of ColumnCase, so it must stay in the same
// one; otherwise a failing parameter is shown as raw bytes.
void PrintTo(const ColumnCase& c, std::ostream* os) { *os << c.what; }

// Empty because a case shares nothing with the next; the class only carries the parameter and
// gives the suite its name.
class ColumnTables : public ::testing::TestWithParam<ColumnCase> {};

// Runs one case in a directory of its own and compares everything that can be seen from outside:
// exit status, both streams in full, the content of each expected file, and the list of names left
// behind.
TEST_P(ColumnTables, WriteOneExactFilePerRow) {
  const ColumnCase& c = GetParam();
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", c.deck);
  WriteFile(dir / "LIST", c.table);
  RunOptions options;
  // Set for each case, though it matters only to one that names the table "-"; such a case then
  // reads the same rows through standard input.
  options.stdin_file = "LIST";
  const RunResult run = RunTool(dir.path(), c.args, options);
  EXPECT_EQ(run.exit_code, c.exit_code);
  EXPECT_EQ(run.out, CreditLine() + c.out);
  EXPECT_EQ(run.err, c.err);
  // ReadFile gives an empty optional for a file that is not there, which equals no content, so a
  // missing output fails here as well as a wrong one.
  for (const auto& [name, content] : c.outputs) EXPECT_EQ(ReadFile(dir / name), content) << name;
  const std::map<std::string, std::string> inputs = {{"DECK.dat", c.deck}, {"LIST", c.table}};
  // Catches files that should not exist. Where row 2 does not fit, for instance, a DECK002.dat
  // left in the directory would pass the loop above and fail only here.
  EXPECT_EQ(ListDir(dir.path()), TopLevelNames({inputs, c.outputs}));
  EXPECT_EQ(ReadFile(dir / "LIST"), c.table);
}

// Expected on standard error, while the exit status stays 0: a header without rows is worth a
// warning but is not a failure.
const std::string kNoRows =
    "seriesgen: warning: ScriptFile LIST has its header on line 1 and no row after it; no file is "
    "written\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnTables,
    ::testing::Values(
        // Rows split by -d.
        ColumnCase{"a comma gives each field to its placeholder in order",
                   {"-d", ",", "DECK", "TEMP,PRES", "LIST"},
                   "300,1.5\n310,2.5\n",
                   "T=TEMP P=PRES\n",
                   0,
                   "DECK001.dat\nDECK002.dat\n",
                   {{"DECK001.dat", "T=300 P=1.5\n"}, {"DECK002.dat", "T=310 P=2.5\n"}}},
        ColumnCase{"tab names a tab and a field may be empty or hold blanks",
                   {"--delimiter=tab", "DECK", "A,B", "LIST"},
                   "x y\t1\n\t2\n",
                   "a=A b=B\n",
                   0,
                   "DECK001.dat\nDECK002.dat\n",
                   {{"DECK001.dat", "a=x y b=1\n"}, {"DECK002.dat", "a= b=2\n"}}},
        ColumnCase{"a blank is runs of spaces and tabs, the ends ignored",
                   {"-d", " ", "DECK", "A,B", "LIST"},
                   "  1 \t 2\t\n\"x y\" \"\"\n",
                   "a=A b=B\n",
                   0,
                   "DECK001.dat\nDECK002.dat\n",
                   {{"DECK001.dat", "a=1 b=2\n"}, {"DECK002.dat", "a=x y b=\n"}}},
        ColumnCase{"a quoted field holds the delimiter and doubled quotes",
                   {"-d", ",", "DECK", "A,B", "LIST"},
                   "\"x,y\",\"say \"\"hi\"\"\"\n\"\",x\"y\n",
                   "a=A b=B\n",
                   0,
                   "DECK001.dat\nDECK002.dat\n",
                   {{"DECK001.dat", "a=x,y b=say \"hi\"\n"}, {"DECK002.dat", "a= b=x\"y\n"}}},
        ColumnCase{"comments, empty lines, returns and a byte-order mark use no number",
                   {"-d", ",", "DECK", "A,B", "LIST"},
                   "\xEF\xBB\xBF;c\r\n#c\r\n\r\n1,\r2\r\n\r\n3,4\r\n",
                   "a=A b=B\n",
                   0,
                   "DECK001.dat\nDECK002.dat\n",
                   {{"DECK001.dat", "a=1 b=2\n"}, {"DECK002.dat", "a=3 b=4\n"}}},
        ColumnCase{"with a semicolon as delimiter only # starts a comment",
                   {"-d", ";", "DECK", "A,B", "LIST"},
                   ";2\n#c\n3;4\n",
                   "a=A b=B\n",
                   0,
                   "DECK001.dat\nDECK002.dat\n",
                   {{"DECK001.dat", "a= b=2\n"}, {"DECK002.dat", "a=3 b=4\n"}}},
        ColumnCase{"a dash reads the rows from standard input",
                   {"-d", ",", "DECK", "A,B", "-"},
                   "1,2\n",
                   "a=A b=B\n",
                   0,
                   "DECK001.dat\n",
                   {{"DECK001.dat", "a=1 b=2\n"}}},
        ColumnCase{"one placeholder takes rows of one field",
                   {"-d", ",", "DECK", "A", "LIST"},
                   "\"1,2\"\n1,2\n3\n",
                   "a=A\n",
                   1,
                   "DECK001.dat\nUnable to use ScriptFile LIST line 2 (row 2): 2 fields for 1 "
                   "column\n"
                   "DECK003.dat\n",
                   {{"DECK001.dat", "a=1,2\n"}, {"DECK003.dat", "a=3\n"}}},

        // Placeholders named by the header (-H).
        ColumnCase{"the header comes after empty lines and ; comments",
                   {"-H", "DECK", "LIST"},
                   ";sweep\n\nTEMP,PRES\n#c\n300,1.5\n",
                   "T=TEMP P=PRES\n",
                   0,
                   "DECK001.dat\n",
                   {{"DECK001.dat", "T=300 P=1.5\n"}}},
        ColumnCase{"a header with a tab is split at tabs",
                   {"--header", "DECK", "LIST"},
                   "A,1\tB;\nx,y\t2\n",
                   "a=A,1 b=B;\n",
                   0,
                   "DECK001.dat\n",
                   {{"DECK001.dat", "a=x,y b=2\n"}}},
        ColumnCase{"without a tab at commas",
                   {"-H", "DECK", "LIST"},
                   "A;1,B C\nx;y,2\n",
                   "a=A;1 b=B C\n",
                   0,
                   "DECK001.dat\n",
                   {{"DECK001.dat", "a=x;y b=2\n"}}},
        ColumnCase{"without a comma at semicolons",
                   {"-H", "DECK", "LIST"},
                   "A 1;B\nx y;2\n",
                   "a=A 1 b=B\n",
                   0,
                   "DECK001.dat\n",
                   {{"DECK001.dat", "a=x y b=2\n"}}},
        ColumnCase{"otherwise at runs of blanks",
                   {"-H", "DECK", "LIST"},
                   "A   B\n1\t2\n",
                   "a=A b=B\n",
                   0,
                   "DECK001.dat\n",
                   {{"DECK001.dat", "a=1 b=2\n"}}},
        ColumnCase{"-d overrides the delimiter the header would choose",
                   {"-H", "-d", ";", "DECK", "LIST"},
                   "A,B;C\n1,2;3\n",
                   "x=A,B y=C\n",
                   0,
                   "DECK001.dat\n",
                   {{"DECK001.dat", "x=1,2 y=3\n"}}},
        ColumnCase{"a design table with a # header and blanks",
                   {"-H", "DECK", "LIST"},
                   "# x1 x2\n  0.1  0.2\n# run 2\n0.3\t0.4  \n",
                   "a=x1 b=x2\n",
                   0,
                   "DECK001.dat\nDECK002.dat\n",
                   {{"DECK001.dat", "a=0.1 b=0.2\n"}, {"DECK002.dat", "a=0.3 b=0.4\n"}}},
        ColumnCase{"a CSV with CRLF, a byte-order mark, an unnamed index and a last empty line",
                   {"-H", "DECK", "LIST"},
                   "\xEF\xBB\xBF,TEMP,PRES\r\n0,300,1.5\r\n1,310,2.5\r\n\r\n",
                   "T=TEMP P=PRES\r\n",
                   0,
                   "DECK001.dat\nDECK002.dat\n",
                   {{"DECK001.dat", "T=300 P=1.5\r\n"}, {"DECK002.dat", "T=310 P=2.5\r\n"}}},
        ColumnCase{"a repeated column name writes nothing",
                   {"-H", "DECK", "LIST"},
                   ";c\nA,B,A\n1,2,3\n",
                   "a=A b=B\n",
                   1,
                   "Unable to use ScriptFile LIST line 2: the column name A is repeated\n",
                   {}},
        ColumnCase{"a header and no rows writes nothing and warns",
                   {"-H", "DECK", "LIST"},
                   "A,B\n\n#c\n",
                   "a=A b=B\n",
                   0,
                   "",
                   {},
                   kNoRows},

        // Several placeholders on one line.
        ColumnCase{"the longest placeholder that starts at a place wins, each once a line",
                   {"-H", "DECK", "LIST"},
                   "T,TEMP\n<t>,<temp>\n",
                   "TEMP TEMP\nT\nx T TEMP\n",
                   0,
                   "DECK001.dat\n",
                   {{"DECK001.dat", "<temp> <t>EMP\n<t>\nx <t> <temp>\n"}},
                   "seriesgen: warning: T is replaced inside a longer word on line 1 of DECK.dat; "
                   "-W replaces whole words only\n"
                   "seriesgen: warning: TEMP occurs again on line 1 of DECK.dat after the one "
                   "replaced; only the first on a line is replaced\n"},
        ColumnCase{"values are never searched",
                   {"-d", ",", "DECK", "A,B", "LIST"},
                   "B,A\n",
                   "A B A B\n",
                   0,
                   "DECK001.dat\n",
                   {{"DECK001.dat", "B A A B\n"}},
                   "seriesgen: warning: ScriptFile LIST line 1, its first row, holds the names of "
                   "the placeholders; give -H if it is the header\n"
                   "seriesgen: warning: A occurs again on line 1 of DECK.dat after the one "
                   "replaced; only the first on a line is replaced\n"
                   "seriesgen: warning: B occurs again on line 1 of DECK.dat after the one "
                   "replaced; only the first on a line is replaced\n"},
        ColumnCase{"a replaced placeholder hides one that overlaps it",
                   {"-d", ",", "DECK", "aa,ab", "LIST"},
                   "1,2\n",
                   "aab\nab\n",
                   0,
                   "DECK001.dat\n",
                   {{"DECK001.dat", "1b\n2\n"}},
                   "seriesgen: warning: aa is replaced inside a longer word on line 1 of "
                   "DECK.dat; -W replaces whole words only\n"},

        // Rows that do not fit: told with their line, their number used up.
        ColumnCase{"rows that do not fit are told and the run goes on",
                   {"-H", "DECK", "LIST"},
                   "A,B\n1,2\n1,2,3\n\n;c\n4\n\"5,6\n\"7\"x,8\n9,10\n",
                   "a=A b=B\n",
                   1,
                   "DECK001.dat\n"
                   "Unable to use ScriptFile LIST line 3 (row 2): 3 fields for 2 columns\n"
                   "Unable to use ScriptFile LIST line 6 (row 3): 1 field for 2 columns\n"
                   "Unable to use ScriptFile LIST line 7 (row 4): a quoted field is not closed on "
                   "its line\n"
                   "Unable to use ScriptFile LIST line 8 (row 5): text follows a closing quote\n"
                   "DECK006.dat\n",
                   {{"DECK001.dat", "a=1 b=2\n"}, {"DECK006.dat", "a=9 b=10\n"}}},

        // Without the new options a table is one value a line, as it always was.
        ColumnCase{"without -d a line with commas is one value for the placeholder A,B",
                   {"DECK", "A,B", "LIST"},
                   "1,2\n#3\n",
                   "v=A,B w=A\n",
                   0,
                   "DECK001.dat\nDECK002.dat\n",
                   {{"DECK001.dat", "v=1,2 w=A\n"}, {"DECK002.dat", "v=#3 w=A\n"}}}),
    [](const auto& info) { return CaseName(info.param.what); });

// ---------------------------------------------------------------------------------------------
// The manifest.

struct ManifestCase {
  // Added to each failure message, because one test loops over the cases and GoogleTest would not
  // otherwise tell which of them failed.
  const char* what;
  std::vector<std::string> args;
  std::map<std::string, std::string> files;  // written before the run; a name ending in / a dir
  int exit_code;
  std::string out;                             // after the credit line
  std::map<std::string, std::string> outputs;  // every file the run leaves, the manifest among them
  // The existing name must be among the files above, as a link can be made only to something that
  // is there. Most cases need none, hence the default.
  std::vector<std::pair<std::string, std::string>> hard_links = {};  // {existing, new name}
};

// Compares the manifest byte for byte together with the decks it lists, so that a row without its
// deck, or a deck without its row, fails the case.
TEST(Manifest, RecordsEachWholeFileWithItsValues) {
  // In the case of a failed file the manifest is itself named DECK003.dat. Row 2 has one field for
  // two columns and row 3 would write over the manifest, so only numbers 1 and 4 are recorded. The
  // gaps are intended: the number in a row is that of its file, not a count of the manifest's
  // rows.
  const ManifestCase cases[] = {
      {"the header's placeholders, quoted where a field needs it",
       {"-H", "-m", "M.csv", "DECK", "LIST"},
       {{"DECK.dat", "t=TEMP n=NOTE\n"},
        {"LIST", ",TEMP,NOTE\n0,300,\"a,b\"\n1,310,\"say \"\"x\"\"\"\n"}},
       0,
       "DECK001.dat\nDECK002.dat\n",
       {{"M.csv",
         "number,file,TEMP,NOTE\n1,DECK001.dat,300,\"a,b\"\n"
         "2,DECK002.dat,310,\"say \"\"x\"\"\"\n"},
        {"DECK001.dat", "t=300 n=a,b\n"},
        {"DECK002.dat", "t=310 n=say \"x\"\n"}}},
      {"column names are quoted too",
       {"-H", "--manifest=M.csv", "DECK", "LIST"},
       {{"DECK.dat", "a=A,1 b=B\"\n"}, {"LIST", "A,1\tB\"\n1\t2\n"}},
       0,
       "DECK001.dat\n",
       {{"M.csv", "number,file,\"A,1\",\"B\"\"\"\n1,DECK001.dat,1,2\n"},
        {"DECK001.dat", "a=1 b=2\n"}}},
      {"one placeholder is one column named VariableName",
       {"-m", "M.csv", "DECK", "XX", "LIST"},
       {{"DECK.dat", "v=XX\n"}, {"LIST", "1,2\n;c\n3\n"}},
       0,
       "DECK001.dat\nDECK002.dat\n",
       {{"M.csv", "number,file,XX\n1,DECK001.dat,\"1,2\"\n2,DECK002.dat,3\n"},
        {"DECK001.dat", "v=1,2\n"},
        {"DECK002.dat", "v=3\n"}}},
      {"names as printed, with the output directory",
       {"-o", "r,s", "-m", "M.csv", "-d", ",", "DECK", "A", "LIST"},
       {{"DECK.dat", "v=A\n"}, {"LIST", "1\n"}, {"r,s/", ""}},
       0,
       "r,s/DECK001.dat\n",
       {{"M.csv", "number,file,A\n1,\"r,s/DECK001.dat\",1\n"}, {"r,s/DECK001.dat", "v=1\n"}}},
      {"a failed file has no row",
       {"-H", "-m", "DECK003.dat", "DECK", "LIST"},
       {{"DECK.dat", "a=A b=B\n"}, {"LIST", "A,B\n1,2\n3\n5,6\n7,8\n"}},
       1,
       "DECK001.dat\nUnable to use ScriptFile LIST line 3 (row 2): 1 field for 2 columns\n"
       "DECK003.dat\nUnable to create DECK003.dat: it is the manifest\nDECK004.dat\n",
       {{"DECK003.dat", "number,file,A,B\n1,DECK001.dat,1,2\n4,DECK004.dat,7,8\n"},
        {"DECK001.dat", "a=1 b=2\n"},
        {"DECK004.dat", "a=7 b=8\n"}}},
      {"an output name that is a hard link to the manifest is refused",
       {"-H", "-m", "M.csv", "DECK", "LIST"},
       {{"DECK.dat", "a=A b=B\n"}, {"LIST", "A,B\n1,2\n3,4\n5,6\n"}, {"M.csv", "old\n"}},
       1,
       "DECK001.dat\nDECK002.dat\nUnable to create DECK002.dat: it is the manifest\n"
       "DECK003.dat\n",
       {{"M.csv", "number,file,A,B\n1,DECK001.dat,1,2\n3,DECK003.dat,5,6\n"},
        {"DECK002.dat", "number,file,A,B\n1,DECK001.dat,1,2\n3,DECK003.dat,5,6\n"},
        {"DECK001.dat", "a=1 b=2\n"},
        {"DECK003.dat", "a=5 b=6\n"}},
       {{"M.csv", "DECK002.dat"}}},
      {"the table as manifest stops the run before any file",
       {"-H", "-m", "LIST", "DECK", "LIST"},
       {{"DECK.dat", "a=A b=B\n"}, {"LIST", "A,B\n1,2\n"}},
       1,
       "Unable to create LIST: it is an input file\n",
       {}},
      {"the template as manifest stops the run before any file",
       {"-m", "DECK.dat", "DECK", "A", "LIST"},
       {{"DECK.dat", "a=A\n"}, {"LIST", "1\n"}},
       1,
       "Unable to create DECK.dat: it is an input file\n",
       {}},
  };
  for (const ManifestCase& c : cases) {
    ScratchDir dir;
    for (const auto& [name, content] : c.files) {
      // The map is walked in sorted order, so a directory such as "r,s/" is made before any file
      // whose name starts with it.
      if (name.ends_with('/')) {
        // A failed ASSERT leaves the whole test, not just this case; the remaining checks would
        // say nothing about the tool if the directory could not be set up.
        ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0) << c.what;
      } else {
        WriteFile(dir / name, content);
      }
    }
    // Done after the loop above because link needs its target to exist. The two names then stand
    // for one file, which is how an output name can reach the manifest without being spelled like
    // it.
    for (const auto& [existing, alias] : c.hard_links) {
      ASSERT_EQ(link((dir / existing).c_str(), (dir / alias).c_str()), 0) << c.what;
    }
    const RunResult run = RunTool(dir.path(), c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(run.out, CreditLine() + c.out) << c.what;
    EXPECT_EQ(run.err, "") << c.what;
    // With the hard link both M.csv and DECK002.dat are expected to hold the manifest's text,
    // since they are one file; had the run written deck 2 through that name, both comparisons
    // would fail.
    for (const auto& [name, content] : c.outputs) {
      EXPECT_EQ(ReadFile(dir / name), content) << c.what << ": " << name;
    }
    // Inputs are left as they were, and nothing else is written.
    for (const auto& [name, content] : c.files) {
      // A file listed in both maps, such as an older M.csv, is meant to be rewritten and was
      // compared above. Names ending in a slash are directories and have no content to read.
      if (!name.ends_with('/') && !c.outputs.contains(name)) {
        EXPECT_EQ(ReadFile(dir / name), content) << c.what << ": " << name;
      }
    }
    EXPECT_EQ(ListDir(dir.path()), TopLevelNames({c.files, c.outputs})) << c.what;
  }
}

// Starts a run whose table is a FIFO fed by the test, so that the run waits in the middle.
struct HeldRun {
  // The initialisers run in the order the members are declared, and that order is needed: the FIFO
  // must exist before the tool looks for its table, and opening a FIFO for writing blocks until a
  // reader has it open, so the tool must already be running. Reordering the members would make the
  // constructor wait for a reader that was never started.
  HeldRun(const std::string& dir, const std::vector<std::string>& argv)
      : table_made(mkfifo((dir + "/LIST").c_str(), 0644) == 0),
        tool(dir, argv),
        table(open((dir + "/LIST").c_str(), O_WRONLY | O_CLOEXEC)) {}
  // The body runs before the members are destroyed, so the table's write end is closed before the
  // tool object goes away; a tool still reading then meets the end of its table.
  ~HeldRun() {
    if (table >= 0) close(table);
  }
  // The ASSERT needs a function that returns void, and it leaves only Send and not the test that
  // called it. Texts are expected to be small enough for the pipe to take in one write.
  void Send(const std::string& text) {
    ASSERT_EQ(write(table, text.data(), text.size()), ssize_t(text.size()));
  }
  // A constructor cannot hold an ASSERT, so the outcome is kept here for the test to check. It is
  // also the first member, which makes the mkfifo come first.
  bool table_made;
  ToolProcess tool;
  // The write end, or -1 when it could not be opened. As long as it is open the tool sees no end
  // of the table and waits for the next line.
  int table;
};

// Interrupts a run that waits for its second row, then checks that the manifest and the directory
// agree about the first one.
TEST(Manifest, AnInterruptedRunListsExactlyTheFilesThatAreWhole) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "a=A b=B\n");
  HeldRun run(dir.path(), {"seriesgen", "-H", "-m", "M.csv", "DECK", "LIST"});
  // Checked in the order the constructor did them, so that the first failure names the real cause.
  ASSERT_TRUE(run.table_made);
  ASSERT_GE(run.table, 0);
  // The header and one row are sent and the table is kept open, so the run handles row 1 and then
  // blocks on reading row 2.
  run.Send("A,B\n1,2\n");
  // Waits for the printed name instead of sleeping for a fixed time. The name shows that row 1 was
  // taken up, not that its file is finished, which is why both outcomes are accepted below.
  ASSERT_TRUE(WaitUntil([&] { return CapturedOut(dir.path()) == CreditLine() + "DECK001.dat\n"; }))
      << CapturedOut(dir.path());
  kill(run.tool.pid(), SIGTERM);
  const RunResult result = run.tool.Wait();
  // The process has to end by the signal itself, so that whoever started it can tell an
  // interruption from an ordinary failure.
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.out, CreditLine() + "DECK001.dat\n");
  // The signal may come while the first file is written, which is then removed; either way the
  // manifest lists it exactly when it is there, whole.
  const std::optional<std::string> first = ReadFile(dir / "DECK001.dat");
  // Missing or complete are the two allowed states; a file holding only part of "a=1 b=2" fails.
  EXPECT_TRUE(!first || *first == "a=1 b=2\n") << first.value_or("");
  std::string manifest = "number,file,A,B\n";
  std::vector<std::string> names = {"DECK.dat", "LIST", "M.csv"};
  if (first) {
    manifest += "1,DECK001.dat,1,2\n";
    // Put second to keep the list sorted as ListDir returns it: a dot sorts before a digit, so
    // DECK.dat comes before DECK001.dat.
    names.insert(names.begin() + 1, "DECK001.dat");
  }
  EXPECT_EQ(ReadFile(dir / "M.csv"), manifest);
  EXPECT_EQ(ListDir(dir.path()), names);
}

// ---------------------------------------------------------------------------------------------
// The dry run.

TEST(DryRun, PrintsTheNamesAndWhatIsWrongAndTouchesNothing) {
  // Has no map of outputs, unlike ManifestCase, because a dry run leaves none: the files given are
  // at the same time what must be found afterwards.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> files;  // written before the run; a name ending in / a dir
    int exit_code;
    std::string out;  // after the credit line
    // When set, the run's standard output goes into this file inside the directory, which lets it
    // collide with the name of an output.
    std::string stdout_file = "";
  };
  // The numbering follows the real run here too. In the case with an output directory the table is
  // "1" and "3,4": row 1 has one field for two columns and uses up number 1, so the only name
  // printed is runs/DECK002.dat.
  const Case cases[] = {
      {"a table that fits, over an earlier series, with a manifest",
       {"-n", "-H", "-m", "M.csv", "DECK", "LIST"},
       {{"DECK.dat", "a=A b=B\n"}, {"LIST", "A,B\n1,2\n3,4\n"}, {"DECK001.dat", "old\n"}},
       0,
       "DECK001.dat\nDECK002.dat\n"},
      {"a row that does not fit, into an output directory",
       {"--dry-run", "-o", "runs", "-d", ",", "DECK", "A,B", "LIST"},
       {{"DECK.dat", "a=A b=B\n"}, {"LIST", "1\n3,4\n"}, {"runs/", ""}},
       1,
       "Unable to use ScriptFile LIST line 1 (row 1): 1 field for 2 columns\nruns/DECK002.dat\n"},
      {"an input under an output's name",
       {"-n", "DECK", "XX", "DECK002.dat"},
       {{"DECK.dat", "v=XX\n"}, {"DECK002.dat", "1\n2\n3\n"}},
       1,
       "DECK001.dat\nDECK002.dat\nUnable to create DECK002.dat: it is an input file\n"
       "DECK003.dat\n"},
      {"the table as the manifest",
       {"-n", "-H", "-m", "LIST", "DECK", "LIST"},
       {{"DECK.dat", "a=A b=B\n"}, {"LIST", "A,B\n1,2\n"}},
       1,
       "Unable to create LIST: it is an input file\n"},
      {"an output name that leads to the manifest",
       {"-n", "-H", "-m", "DECK002.dat", "DECK", "LIST"},
       {{"DECK.dat", "a=A b=B\n"}, {"LIST", "A,B\n1,2\n3,4\n"}, {"DECK002.dat", "old\n"}},
       1,
       "DECK001.dat\nDECK002.dat\nUnable to create DECK002.dat: it is the manifest\n"},
      {"standard output under an output's name",
       {"-n", "-H", "DECK", "LIST"},
       {{"DECK.dat", "a=A b=B\n"}, {"LIST", "A B\n1 2\n3 4\n"}},
       1,
       "DECK001.dat\nUnable to create DECK001.dat: it is standard output\nDECK002.dat\n",
       "DECK001.dat"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const auto& [name, content] : c.files) {
      if (name.ends_with('/')) {
        ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0) << c.what;
      } else {
        WriteFile(dir / name, content);
      }
    }
    RunOptions options;
    // The other cases keep the default options, with the output handed back in the result.
    if (!c.stdout_file.empty()) {
      options.stdout_mode = StdoutMode::kFile;
      options.stdout_file = c.stdout_file;
    }
    const RunResult run = RunTool(dir.path(), c.args, options);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
    // Both arms become an optional string, so a redirected output file that was never made
    // compares unequal instead of passing for an empty text.
    EXPECT_EQ(c.stdout_file.empty() ? run.out : ReadFile(dir / c.stdout_file), CreditLine() + c.out)
        << c.what;
    EXPECT_EQ(run.err, "") << c.what;
    std::map<std::string, std::string> left = c.files;
    // The redirected output is the one file that may appear beside the inputs. Only its name is
    // used, so the empty content does not matter.
    if (!c.stdout_file.empty()) left[c.stdout_file] = "";
    EXPECT_EQ(ListDir(dir.path()), TopLevelNames({left})) << c.what;
    // Covers the files a real run would replace: an earlier DECK001.dat must still say "old", and
    // so must the file that -m names. A directory meant for outputs must still be empty.
    for (const auto& [name, content] : c.files) {
      if (name.ends_with('/')) {
        EXPECT_EQ(ListDir(dir / name), std::vector<std::string>{}) << c.what << ": " << name;
      } else {
        EXPECT_EQ(ReadFile(dir / name), content) << c.what << ": " << name;
      }
    }
  }
}

// Everything under dir, each path with its kind and, for a file, its content or, for a link,
// where it leads: what a dry run must leave exactly as it was.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  // Calls itself for each directory and puts that directory's name before the inner paths, so two
  // trees can be compared as two flat maps. Times and modes are not recorded; a change in those
  // alone goes unnoticed.
  std::map<std::string, std::string> all;
  for (const std::string& name : ListDir(dir)) {
    const std::string path = dir + "/" + name;
    struct stat st;
    // lstat looks at a link itself. With stat a dangling link or a loop of links would fail here
    // and be left out of the map, and those are the very things the cases below set up.
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      // readlink does not end the text with a zero byte, so the string is built from the returned
      // size; an error, given as -1, becomes an empty target.
      const ssize_t size = readlink(path.c_str(), target, sizeof target);
      all[name] = "-> " + std::string(target, size > 0 ? size : 0);
    } else if (S_ISDIR(st.st_mode)) {
      for (const auto& [inner, what] : Snapshot(path)) all[name + "/" + inner] = what;
      // A directory gets an entry of its own as well, or an empty one that was added or removed
      // would not show.
      all[name + "/"] = "dir";
    } else {
      // A file that cannot be read is still listed, with "?" as its content, so its removal would
      // show.
      all[name] = ReadFile(path).value_or("?");
    }
  }
  return all;
}

// The dry run tells what the run tells, with its messages and its exit status, wherever a look
// at the names shows it; and it changes nothing.
TEST(DryRun, TellsWhatTheRunTellsWhereTheNamesShowIt) {
  using Setup = void (*)(const ScratchDir&);
  struct Case {
    const char* what;
    std::vector<std::string> args;  // before BaseName VariableName TableName
    // A plain function pointer, so the lambdas below can capture nothing and are handed the
    // directory. It is null where the arguments alone bring about the trouble.
    Setup setup;
    // Cases with this set are passed over under Wine.
    bool links;  // needs symbolic links seen as links
  };
  // No expected text is written down for these cases: what the real run tells is the measure for
  // the dry run, so a message may be reworded without touching the table. Each case has to make
  // the run say something beyond three plain names.
  const Case cases[] = {
      {"an output name that is a directory",
       {},
       [](const ScratchDir& d) { mkdir((d / "DECK002.dat").c_str(), 0755); },
       false},
      {"a link into a missing directory",
       {},
       [](const ScratchDir& d) { symlink("missing/x.dat", (d / "DECK002.dat").c_str()); },
       true},
      {"a link through a file",
       {},
       [](const ScratchDir& d) { symlink("LIST/x.dat", (d / "DECK002.dat").c_str()); },
       true},
      {"a link to a missing directory's name",
       {},
       [](const ScratchDir& d) { symlink("newdir/", (d / "DECK002.dat").c_str()); },
       true},
      {"a loop of links",
       {},
       [](const ScratchDir& d) { symlink("DECK002.dat", (d / "DECK002.dat").c_str()); },
       true},
      {"a link from an earlier output's name to a later output",
       {},
       [](const ScratchDir& d) { symlink("DECK003.dat", (d / "DECK001.dat").c_str()); },
       true},
      {"a link from a later output's name to an earlier output",
       {},
       [](const ScratchDir& d) { symlink("DECK001.dat", (d / "DECK003.dat").c_str()); },
       true},
      {"a link to an earlier output whose row does not fit",
       {"-d", ","},
       [](const ScratchDir& d) {
         // Replaces the usual table. With a comma as delimiter "1,1" has two fields for the one
         // placeholder XX, so DECK001.dat is not written by this run.
         WriteFile(d / "LIST", "1,1\n2\n3\n");
         WriteFile(d / "DECK001.dat", "old\n");
         // The link therefore leads to a file left from before and not to one that this run has
         // written, a difference the dry run can know only by keeping track of which rows fit.
         symlink("DECK001.dat", (d / "DECK002.dat").c_str());
       },
       true},
      {"two outputs that are one file",
       {},
       [](const ScratchDir& d) {
         // A hard link needs an existing file, so the earlier output is written first and then
         // given its second name.
         WriteFile(d / "DECK001.dat", "old\n");
         link((d / "DECK001.dat").c_str(), (d / "DECK002.dat").c_str());
       },
       false},
      {"a manifest in a missing directory", {"-m", "missing/M.csv"}, nullptr, false},
      {"a manifest that is a directory",
       {"-m", "M"},
       [](const ScratchDir& d) { mkdir((d / "M").c_str(), 0755); },
       false},
      {"the table as the manifest", {"-m", "LIST"}, nullptr, false},
      {"an output name that leads to the manifest, which is not there yet",
       {"-m", "M.csv"},
       [](const ScratchDir& d) { symlink("M.csv", (d / "DECK002.dat").c_str()); },
       true},
      {"a placeholder that occurs nowhere",
       {"-d", ",", "-w", "4"},
       [](const ScratchDir& d) { WriteFile(d / "DECK.dat", "nothing to replace\n"); },
       false},
  };
  // Runs each case twice, first for real and then with -n, each in a new directory prepared in the
  // same way, so that the real run's files cannot affect the dry one. The flag is also the index:
  // results[0] is the real run, results[1] the dry one.
  for (const Case& c : cases) {
    if (UnderWine() && c.links) continue;
    RunResult results[2];
    for (const bool dry : {false, true}) {
      ScratchDir dir;
      WriteFile(dir / "DECK.dat", "v=XX\n");
      WriteFile(dir / "LIST", "1\n2\n3\n");
      // Comes after the two default files, so that a setup can replace the table or the template
      // with its own.
      if (c.setup != nullptr) c.setup(dir);
      // Taken after the setup, so that only what the tool does can make a difference.
      const std::map<std::string, std::string> before = Snapshot(dir.path());
      std::vector<std::string> args = c.args;
      if (dry) args.insert(args.begin(), "-n");
      // Options go before the three names, with -n ahead of the case's own; the order is the same
      // in both runs apart from that flag.
      args.insert(args.end(), {"DECK", "XX", "LIST"});
      results[dry] = RunTool(dir.path(), args);
      // Only the dry run is held to this; the real one is expected to write files.
      if (dry) {
        EXPECT_EQ(Snapshot(dir.path()), before) << c.what;
      }
    }
    EXPECT_EQ(results[1].out, results[0].out) << c.what;
    EXPECT_EQ(results[1].err, results[0].err) << c.what;
    EXPECT_EQ(results[1].exit_code, results[0].exit_code) << c.what;
    // Guards the case itself. If the real run printed just its three names, the setup had no
    // effect and the equal results above would prove nothing.
    EXPECT_NE(results[0].out, CreditLine() + "DECK001.dat\nDECK002.dat\nDECK003.dat\n")
        << c.what << ": the run met nothing";
  }
}

// ---------------------------------------------------------------------------------------------
// The command line.

// A run that stops at the header keeps the manifest that an earlier run wrote, and a manifest
// that is a device is written as it is, not emptied.
TEST(Manifest, IsEmptiedOnlyOnceTheColumnsAreKnownAndOnlyWhenItIsAFile) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "a=A b=B\n");
  // Has the same columns as a good run of this template would write, so only the unchanged row
  // shows that the file was not started afresh.
  const std::string earlier = "number,file,A,B\n1,DECK001.dat,1,2\n";
  WriteFile(dir / "M.csv", earlier);
  // Two ways for a header to be refused: a name given twice, and a quote not closed on its line.
  // In both the columns are never known, so the manifest must not have been touched yet.
  for (const char* header : {"A,A\n1,2\n", "\"A,B\n1,2\n"}) {
    WriteFile(dir / "LIST", header);
    const RunResult run = RunTool(dir.path(), {"-H", "-m", "M.csv", "DECK", "LIST"});
    EXPECT_EQ(run.exit_code, 1) << header;
    EXPECT_EQ(ReadFile(dir / "M.csv"), earlier) << header;
    // An empty optional means there is no such file, which is stricter than an empty file.
    EXPECT_EQ(ReadFile(dir / "DECK001.dat"), std::nullopt) << header;
  }
  // Skips only the part about the device; the checks above have already run and still count.
  if (UnderWine()) GTEST_SKIP() << kWineDevice;
  WriteFile(dir / "LIST", "A,B\n1,2\n");
  // A device cannot be treated like a file that is cut to nothing first, and the run must neither
  // fail on it nor skip the decks because of it.
  const RunResult run = RunTool(dir.path(), {"-H", "-m", "/dev/null", "DECK", "LIST"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"), "a=1 b=2\n");
}

// A table with no header line (empty, or comments alone) writes nothing and says so; its
// manifest has the columns it knows, so that no earlier one stands as this run's.
TEST(Manifest, ATableWithoutAHeaderLineLeavesAManifestOfNoRows) {
  // One table with no bytes at all and one with only a comment and an empty line; both reach the
  // end without a line that could be the header.
  for (const char* table : {"", ";only a comment\n\n"}) {
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", "a=A b=B\n");
    WriteFile(dir / "LIST", table);
    // An older manifest with a row in it, so that leaving it in place would be noticed.
    WriteFile(dir / "M.csv", "number,file,A,B\n1,DECK001.dat,1,2\n");
    const RunResult run = RunTool(dir.path(), {"-H", "-m", "M.csv", "DECK", "LIST"});
    // A table without a header is warned about and does not count as a failure.
    EXPECT_EQ(run.exit_code, 0) << table;
    EXPECT_EQ(run.out, CreditLine()) << table;
    EXPECT_EQ(run.err,
              "seriesgen: warning: ScriptFile LIST has no header line; no file is written\n")
        << table;
    // Only the two fixed columns are there, as the others would have come from the header.
    EXPECT_EQ(ReadFile(dir / "M.csv"), "number,file\n"s) << table;
  }
}

// A manifest whose writing fails part-way (here at a file size limit) is cut back to its last
// whole row, as a deck that fails is removed; the decks are still written.
TEST(Manifest, AWriteThatFailsPartWayLeavesNoTornRow) {
  if (UnderWine()) GTEST_SKIP() << kWineLimit;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  // With its digit a value has 31 bytes. The manifest's header line takes 15 bytes and each row
  // 46, that is 14 for the number and the file name, 31 for the value and 1 for the line feed. One
  // row brings the manifest to 61 bytes and a second would bring it to 107, past the limit of 100.
  // A deck has only 34 bytes.
  const std::string value(30, 'v');
  WriteFile(dir / "LIST", value + "1\n" + value + "2\n" + value + "3\n");
  RunOptions options;
  // More than standard output's lines and a deck, less than the manifest.
  options.file_size_limit = 100;
  const RunResult run = RunTool(dir.path(), {"-m", "M.csv", "DECK", "XX", "LIST"}, options);
  // The status is 1 although all three decks were written, because the manifest does not list them
  // all.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, CreditLine() + "DECK001.dat\nDECK002.dat\nDECK003.dat\n");
  EXPECT_EQ(run.err, "seriesgen: write error on the manifest M.csv: File too large\n");
  // Cut back from the limit to byte 61, the end of row 1, with nothing left of row 2.
  EXPECT_EQ(ReadFile(dir / "M.csv"), "number,file,XX\n1,DECK001.dat," + value + "1\n");
  // The last deck is written after the manifest's failure, so its content shows that the run went
  // on properly.
  EXPECT_EQ(ReadFile(dir / "DECK003.dat"), "v=" + value + "3\n");
}

// An interruption while rows wait in the manifest's buffer writes them; where the disk is full
// the manifest is cut back to its last whole row there too.
TEST(Manifest, AnInterruptedRunOnAFullDiskLeavesNoTornRow) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  ScratchDir dir;
  const std::string disk = dir / "disk";
  // A file system of its own gives a disk that can be filled without touching the real one.
  SmallFileSystem fs(disk, "64k");
  if (!fs.mounted()) GTEST_SKIP() << "mounting a tmpfs needs Linux and root";
  // Leaves at most 8 KiB of the 64 free. The thirty rows need more than 21 KB, so writing them out
  // must fail part-way.
  WriteFile(disk + "/fill", std::string(56 * 1024, '\0'));
  // Each deck outgrows a pipe, so that the run waits in the write of the FIFO deck 31 while
  // thirty rows of 700 bytes wait in the manifest's buffer.
  WriteFile(dir / "DECK.dat", "v=XX\n" + std::string(70000, 'p') + "\n");
  std::string table;
  // Rows 1 to 30 are filled with one letter each, starting again at "a" with row 27. The last row
  // is the short "z", whose deck goes into the FIFO.
  for (int i = 0; i < 30; ++i) table += std::string(700, static_cast<char>('a' + i % 26)) + "\n";
  WriteFile(dir / "LIST", table + "z\n");
  ASSERT_EQ(mkfifo((dir / "DECK031.dat").c_str(), 0644), 0);
  // Opened for reading and writing, so this open does not wait for a partner and the tool's own
  // open finds a reader. Nothing is ever read from it, so the pipe fills up and holds the tool in
  // its write.
  const int held = open((dir / "DECK031.dat").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ToolProcess tool(dir.path(), {"seriesgen", "-m", "disk/M.csv", "DECK", "XX", "LIST"});
  // FIONREAD gives the bytes waiting in the pipe. A Linux pipe holds 65536 by default and deck 31
  // has about 70000, so 60000 waiting bytes mean that the tool is in the middle of that deck, with
  // thirty rows behind it. A failure is only noted, so that the process is still stopped and
  // waited for.
  EXPECT_TRUE(WaitUntil([&] {
    int queued = 0;
    return ioctl(held, FIONREAD, &queued) == 0 && queued >= 60000;
  }));
  kill(tool.pid(), SIGTERM);
  EXPECT_EQ(tool.Wait().signal, SIGTERM);
  // Closed only after the tool has ended. Without a reader its write would fail with a broken
  // pipe, and the run could end for that reason instead of the signal.
  close(held);
  const std::string manifest = ReadFile(disk + "/M.csv").value_or("");
  // An empty manifest would make the call to back below undefined, so the test stops here.
  ASSERT_FALSE(manifest.empty());
  EXPECT_EQ(manifest.back(), '\n') << manifest.size() << " bytes";
  // Every row is whole, and names a deck that is whole.
  size_t at = manifest.find('\n') + 1;
  // Starts after the header line and goes row by row, with the expected number counted from 1, so
  // a skipped or doubled row shows as a mismatch. How many rows fitted is not checked.
  for (int number = 1; at < manifest.size(); ++number) {
    const size_t end = manifest.find('\n', at);
    // Rebuilds the row's value by the rule that filled the table, where the index was the number
    // less one: row 27 is again 700 times "a".
    const std::string value(700, static_cast<char>('a' + (number - 1) % 26));
    EXPECT_EQ(manifest.substr(at, end - at),
              std::to_string(number) + "," + FileName("DECK", number) + "," + value)
        << number;
    EXPECT_EQ(ReadFile(dir / FileName("DECK", number)),
              "v=" + value + "\n" + std::string(70000, 'p') + "\n")
        << number;
    at = end + 1;
  }
}

// The template's reader is sized for the longest placeholder, also one that only the header
// names: here one longer than the buffer of a small template.
TEST(ColumnTables, AColumnNameLongerThanTheTemplatesBufferIsNoFailure) {
  ScratchDir dir;
  // The long name stands in the header only, while the template holds just B. The run must cope
  // with the length even though it never finds the name.
  const std::string name(200 * 1024, 'N');
  WriteFile(dir / "DECK.dat", "b=B\n");
  WriteFile(dir / "LIST", name + ",B\n1,2\n");
  const RunResult run = RunTool(dir.path(), {"-H", "DECK", "LIST"});
  EXPECT_EQ(run.exit_code, 0);
  // Compared inside EXPECT_TRUE, with the shown text cut to 200 characters, so that a failure
  // which repeats the long name does not flood the log.
  EXPECT_TRUE(run.out == CreditLine() + "DECK001.dat\n") << run.out.substr(0, 200);
  EXPECT_TRUE(ReadFile(dir / "DECK001.dat") == "b=2\n"s);
}

TEST(ColumnOptions, BadValuesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    // The whole of standard output, with no credit line before it: a usage error is told before
    // the run introduces itself.
    std::string out;
  };
  // The usage line depends on how the whole command line is read, not on what stood before the
  // error. In "-w 0 -H DECK LIST" the width is refused first, yet the line for -H is expected. In
  // "-- -H XX" the double dash ends the options, so -H is BaseName and XX VariableName, and
  // TableName is missing from the ordinary form.
  const Case cases[] = {
      {{"-d", "ab", "DECK", "A,B", "LIST"},
       "seriesgen: invalid delimiter 'ab': it must be one character, or tab, and no quote or line "
       "end\n" +
           kUsage},
      {{"--delimiter=", "DECK", "A,B", "LIST"},
       "seriesgen: invalid delimiter '': it must be one character, or tab, and no quote or line "
       "end\n" +
           kUsage},
      {{"-d"}, "seriesgen: option '-d' needs a value\n" + kUsage},
      {{"-H", "DECK", "A", "LIST"},
       "seriesgen: with -H the table's header names the placeholders: give only BaseName and "
       "TableName\n" +
           kHeaderUsage},
      {{"-H", "DECK"}, "seriesgen: missing TableName\n" + kHeaderUsage},
      // Wherever -H stands, the usage line is the one that it asks for.
      {{"-w", "0", "-H", "DECK", "LIST"},
       "seriesgen: invalid width '0': it must be a number from 1 to 18\n" + kHeaderUsage},
      {{"--header", "-q", "DECK", "LIST"}, "seriesgen: unknown option '-q'\n" + kHeaderUsage},
      // A -H that is an option's value or a name is no -H.
      {{"-w", "0", "-x", "-H", "DECK", "XX", "LIST"},
       "seriesgen: invalid width '0': it must be a number from 1 to 18\n" + kUsage},
      {{"--", "-H", "XX"}, "seriesgen: missing TableName\n" + kUsage},
      {{"--header=yes", "DECK", "LIST"},
       "seriesgen: option '--header' takes no value\n" + kHeaderUsage},
      {{"-d", ",", "DECK", "A,,B", "LIST"},
       "seriesgen: invalid VariableName 'A,,B': a placeholder is empty\n" + kUsage},
      {{"-d", ",", "DECK", "A,", "LIST"},
       "seriesgen: invalid VariableName 'A,': a placeholder is empty\n" + kUsage},
      {{"-d", ",", "DECK", "A,B,A", "LIST"},
       "seriesgen: invalid VariableName 'A,B,A': a placeholder is given twice\n" + kUsage},
      {{"-m", "", "DECK", "A", "LIST"},
       "seriesgen: invalid manifest '': it must not be empty\n" + kUsage},
      {{"--manifest=", "DECK", "A", "LIST"},
       "seriesgen: invalid manifest '': it must not be empty\n" + kUsage},
  };
  // Both inputs are present and usable, so nothing but the command line can be the reason for the
  // refusal.
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", "a=A b=B\n");
    WriteFile(dir / "LIST", "A,B\n1,2\n");
    const RunResult run = RunTool(dir.path(), c.args);
    // Status 2 sets a misused command line apart from the 1 of a run that started and failed
    // somewhere.
    EXPECT_EQ(run.exit_code, 2) << c.out;
    EXPECT_EQ(run.out, c.out);
    // Nothing may be created before the arguments are accepted, neither a deck nor a manifest.
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"DECK.dat", "LIST"})) << c.out;
  }
}

TEST(ColumnOptions, HelpNamesThem) {
  ScratchDir dir;
  const RunResult run = RunTool(dir.path(), {"--help"});
  // Looks only for the option names with their value words, so the descriptions beside them can be
  // reworded freely.
  for (const char* option :
       {"-d, --delimiter=SEP", "-H, --header", "-m, --manifest=FILE", "-n, --dry-run"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace seriesgen::testing
