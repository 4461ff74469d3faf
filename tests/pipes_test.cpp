// Runs the built tool as a pipeline uses it: -E keeps standard output to the names of the whole
// outputs, --changed to those this run created or changed, -v sums the run up on standard error,
// and --progress draws its line only on a terminal, without tearing what else reaches it.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tool_runner.h"

namespace seriesgen::testing {
namespace {

// Rows 2 and 5 cannot be written: a directory stands under their names.
void WriteSweep(const ScratchDir& dir) {
  WriteFile(dir / "DECK.dat", "t=XX\n");
  WriteFile(dir / "LIST", "1\n2\n3\n4\n5\n6\n");
  mkdir((dir / "DECK002.dat").c_str(), 0755);
  mkdir((dir / "DECK005.dat").c_str(), 0755);
}

constexpr const char* kFailed2 = "Unable to create DECK002.dat: Is a directory\n";
constexpr const char* kFailed5 = "Unable to create DECK005.dat: Is a directory\n";

TEST(Pipes, StderrOptionLeavesStandardOutputTheNamesOfWholeOutputs) {
  ScratchDir dir;
  WriteSweep(dir);
  const RunResult plain = RunTool(dir.path(), {"DECK", "XX", "LIST"});
  EXPECT_EQ(plain.out, CreditLine() + "DECK001.dat\nDECK002.dat\n" + kFailed2 +
                           "DECK003.dat\nDECK004.dat\nDECK005.dat\n" + kFailed5 + "DECK006.dat\n");
  EXPECT_EQ(plain.err, "");
  for (const char* option : {"-E", "--stderr"}) {
    const RunResult run = RunTool(dir.path(), {"DECK", "XX", "LIST", option});
    EXPECT_EQ(run.exit_code, 1) << option;
    EXPECT_EQ(run.out, "DECK001.dat\nDECK003.dat\nDECK004.dat\nDECK006.dat\n") << option;
    EXPECT_EQ(run.err, CreditLine() + kFailed2 + kFailed5) << option;
  }
  // A run that stops tells why on standard error too.
  const RunResult missing = RunTool(dir.path(), {"-E", "NONE", "XX", "LIST"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            CreditLine() + "Unable to open Base NONE.dat: No such file or directory\n");
}

// Where both streams go to one file, as a job's log often does, each message follows the names
// that come before it in the run.
TEST(Pipes, StderrOptionKeepsTheOrderWhereBothStreamsShareAFile) {
  ScratchDir dir;
  WriteSweep(dir);
  std::string command = "cd '" + dir.path() + "' &&";
  for (const std::string& word : ToolCommand()) command += " '" + word + "'";
  command += " -E DECK XX LIST > both 2>&1";
  ASSERT_NE(std::system(command.c_str()), -1);
  EXPECT_EQ(ReadFile(dir / "both").value_or("<none>"), CreditLine() + "DECK001.dat\n" + kFailed2 +
                                                           "DECK003.dat\nDECK004.dat\n" + kFailed5 +
                                                           "DECK006.dat\n");
}

// A usage error goes to standard error wherever -E stands, also after the option that is
// wrong; what was asked for, the help and the version, stays on standard output.
TEST(Pipes, StderrOptionMovesUsageErrorsButNotTheHelp) {
  ScratchDir dir;
  const RunResult before = RunTool(dir.path(), {"-E", "-Q", "DECK", "XX", "LIST"});
  const RunResult after = RunTool(dir.path(), {"-Q", "DECK", "XX", "LIST", "-E"});
  const RunResult plain = RunTool(dir.path(), {"-Q", "DECK", "XX", "LIST"});
  ASSERT_EQ(plain.exit_code, 2);
  ASSERT_NE(plain.out, "");
  for (const RunResult& run : {before, after}) {
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, plain.out);
  }
  for (const char* asked : {"--help", "--version"}) {
    const RunResult run = RunTool(dir.path(), {"-E", asked});
    EXPECT_EQ(run.exit_code, 0) << asked;
    EXPECT_NE(run.out, "") << asked;
    EXPECT_EQ(run.err, "") << asked;
  }
}

TEST(Pipes, ChangedTellsOnlyTheOutputsThatThisRunCreatedOrChanged) {
  ScratchDir dir;
  WriteSweep(dir);
  // Without -C every output is written, and so changed.
  const RunResult first = RunTool(dir.path(), {"--changed", "DECK", "XX", "LIST"});
  EXPECT_EQ(first.out, CreditLine() + "DECK001.dat\nDECK002.dat\n" + kFailed2 +
                           "DECK003.dat\nDECK004.dat\nDECK005.dat\n" + kFailed5 + "DECK006.dat\n");
  WriteFile(dir / "LIST", "1\n2\n3\n40\n5\n6\n");
  const RunResult changed =
      RunTool(dir.path(), {"-C", "--changed", "-m", "M.csv", "DECK", "XX", "LIST"});
  EXPECT_EQ(changed.exit_code, 1);
  EXPECT_EQ(changed.out, CreditLine() + "DECK002.dat\n" + kFailed2 + "DECK004.dat\n" +
                             "DECK005.dat\n" + kFailed5);
  EXPECT_EQ(ReadFile(dir / "DECK004.dat"), "t=40\n");
  // The manifest lists every whole output, changed or not.
  const std::string manifest = ReadFile(dir / "M.csv").value_or("");
  for (const char* name : {"DECK001.dat", "DECK003.dat", "DECK004.dat", "DECK006.dat"}) {
    EXPECT_NE(manifest.find(name), std::string::npos) << name;
  }
  const RunResult piped = RunTool(dir.path(), {"-E", "-C", "--changed", "DECK", "XX", "LIST"});
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(piped.err, CreditLine() + kFailed2 + kFailed5);
  // A dry run cannot know which are unchanged without reading them: it tells all it would write.
  const RunResult dry = RunTool(dir.path(), {"-n", "-E", "-C", "--changed", "DECK", "XX", "LIST"});
  EXPECT_EQ(dry.out, "DECK001.dat\nDECK003.dat\nDECK004.dat\nDECK006.dat\n");
}

// A tree's row is changed when any of its files or links is, or its directory is new.
TEST(Pipes, ChangedTellsATreeRowWhereAnyOfItsFilesChanged) {
  ScratchDir dir;
  mkdir((dir / "TREE").c_str(), 0755);
  mkdir((dir / "TREE/sub").c_str(), 0755);
  WriteFile(dir / "TREE/in", "a=A\n");
  WriteFile(dir / "TREE/sub/fixed", "fixed\n");
  WriteFile(dir / "t.csv", "A\n1\n2\n");
  const std::vector<std::string> argv = {"-E", "-C",   "--changed", "-T",   "-H",
                                         "-p", "r{A}", "TREE",      "t.csv"};
  EXPECT_EQ(RunTool(dir.path(), argv).out, "r1\nr2\n");
  EXPECT_EQ(RunTool(dir.path(), argv).out, "");
  WriteFile(dir / "r2/sub/fixed", "edited\n");
  EXPECT_EQ(RunTool(dir.path(), argv).out, "r2\n");
  WriteFile(dir / "t.csv", "A\n1\n2\n3\n");
  EXPECT_EQ(RunTool(dir.path(), argv).out, "r3\n");
}

TEST(Pipes, VerboseSumsUpTheRun) {
  ScratchDir dir;
  WriteSweep(dir);
  struct Case {
    std::vector<std::string> options;
    std::string line;
  };
  const Case cases[] = {
      {{}, "seriesgen: 6 rows: 4 written, 2 failed (--rows 2,5)"},
      {{"-C"}, "seriesgen: 6 rows: 0 written, 4 unchanged, 2 failed (--rows 2,5)"},
      {{"--rows", "3-4"}, "seriesgen: 2 rows selected: 2 written, 0 failed"},
      {{"-n"}, "seriesgen: 6 rows, dry run: 4 would be written, 2 would fail (--rows 2,5)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"-v", "-E", "DECK", "XX", "LIST"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    const RunResult run = RunTool(dir.path(), argv);
    EXPECT_EQ(run.err, CreditLine() +
                           (c.options.size() == 2 ? "" : std::string(kFailed2) + kFailed5) +
                           c.line + "\n")
        << c.line;
  }
  // A row that does not fit the columns failed too.
  WriteFile(dir / "T.csv", "A,B\n1,2\n3\n4,5\n");
  WriteFile(dir / "H.dat", "A B\n");
  const RunResult rows = RunTool(dir.path(), {"-v", "-H", "-d", ",", "H", "T.csv"});
  const std::string last = rows.err.substr(rows.err.rfind("seriesgen: "));
  EXPECT_EQ(last, "seriesgen: 3 rows: 2 written, 1 failed (--rows 2)\n");
}

TEST(Pipes, AnInterruptedRunIsSummedUpToo) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "t=XX\n");
  ASSERT_EQ(mkfifo((dir / "LIST").c_str(), 0644), 0);
  ToolProcess tool(dir.path(), {"seriesgen", "-v", "-E", "DECK", "XX", "LIST"});
  const int table = open((dir / "LIST").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(table, 0);
  const std::string rows = "1\n2\n";
  ASSERT_EQ(write(table, rows.data(), rows.size()), ssize_t(rows.size()));
  ASSERT_TRUE(WaitUntil([&] { return CapturedOut(dir.path()) == "DECK001.dat\nDECK002.dat\n"; }));
  kill(tool.pid(), SIGTERM);
  const RunResult run = tool.Wait();
  close(table);
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_EQ(run.err, CreditLine() +
                         "seriesgen: interrupted after 2 rows: 2 written, 0 failed; not written "
                         "from row 3 on: --rows 3-\n");
}

TEST(Pipes, ProgressWritesNothingWhereStandardErrorIsNoTerminal) {
  ScratchDir dir;
  WriteSweep(dir);
  const RunResult plain = RunTool(dir.path(), {"DECK", "XX", "LIST"});
  const RunResult run = RunTool(dir.path(), {"--progress", "DECK", "XX", "LIST"});
  EXPECT_EQ(run.out, plain.out);
  EXPECT_EQ(run.err, "");
}

// What the tool writes to a pseudo-terminal that is its standard error, and its standard output
// unless out_file names a file for it; the terminal is columns wide, where that is not 0.
std::string OnTerminal(const std::string& dir, const std::vector<std::string>& arguments,
                       const std::string& out_file = {}, unsigned short columns = 0) {
  std::vector<std::string> command = ToolCommand();
  command.insert(command.end(), arguments.begin(), arguments.end());
  // The pseudo-terminal is opened with POSIX's calls alone, which every system has.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "<no terminal>";
  const std::string terminal = ptsname(master);
  struct winsize size = {};
  size.ws_row = 24;
  size.ws_col = columns;
  if (columns != 0 && ioctl(master, TIOCSWINSZ, &size) != 0) return "<no size>";
  const pid_t pid = fork();
  if (pid == 0) {
    // The terminal is the child's own, on standard input, output and error.
    setsid();
    const int slave = open(terminal.c_str(), O_RDWR);
    if (slave < 0 || dup2(slave, 0) < 0 || dup2(slave, 1) < 0 || dup2(slave, 2) < 0) _exit(126);
    close(slave);
    close(master);
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!out_file.empty()) {
      const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, 1) < 0) _exit(126);
    }
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string text;
  char buffer[4096];
  for (ssize_t count; (count = read(master, buffer, sizeof buffer)) > 0;)
    text.append(buffer, count);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

// The pieces of a terminal's text between returns to the line's start, but the progress line's:
// those it is drawn with, and the spaces that clear it.
std::string WithoutProgress(const std::string& text) {
  std::string rest;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find('\r', at), text.size());
    const std::string piece = text.substr(at, end - at);
    const bool blank = piece.find_first_not_of(' ') == std::string::npos;
    const bool progress = piece.starts_with("seriesgen: ") && piece.size() > 11 &&
                          std::isdigit(static_cast<unsigned char>(piece[11]));
    if (!blank && !progress) rest += piece;
    at = end + 1;
  }
  return rest;
}

// A sweep of 300 rows, long enough for the progress line to be drawn more than once.
void WriteLongSweep(const ScratchDir& dir) {
  WriteFile(dir / "DECK.dat", "t=XX\n");
  std::string table;
  for (int i = 1; i <= 300; ++i) table += std::to_string(i) + "\n";
  WriteFile(dir / "LIST", table);
}

TEST(Pipes, ProgressIsDrawnOnATerminalAndClearedWithoutTearingTheNames) {
  if (UnderWine()) GTEST_SKIP() << "Wine gives a Windows program no POSIX pseudo-terminal";
  ScratchDir dir;
  WriteLongSweep(dir);
  const RunResult plain = RunTool(dir.path(), {"DECK", "XX", "LIST"});

  // Standard output elsewhere: the terminal gets the credit line and the progress line alone,
  // which is cleared at the end.
  const std::string alone =
      OnTerminal(dir.path(), {"--progress", "-E", "DECK", "XX", "LIST"}, "names");
  EXPECT_EQ(ReadFile(dir / "names"), plain.out.substr(CreditLine().size()));
  EXPECT_NE(alone.find("\rseriesgen: 0 rows, 0% of the table"), std::string::npos) << alone;
  EXPECT_EQ(WithoutProgress(alone), CreditLine());
  const size_t last = alone.find_last_not_of(' ');
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(alone.substr(last), "\r") << "the line is cleared at the end";

  // Standard output on the same terminal: each name is whole on its line, as without the line.
  const std::string shared = OnTerminal(dir.path(), {"--progress", "-g", "XX=1,2,3", "DECK"});
  std::string expected = CreditLine() + "DECK001.dat\nDECK002.dat\nDECK003.dat\n";
  EXPECT_NE(shared.find("seriesgen: 0 of 3 rows"), std::string::npos) << shared;
  EXPECT_EQ(WithoutProgress(shared), expected) << shared;
}

// A progress line as wide as its terminal would wrap, and the return that clears it would leave
// a piece of it behind: it is cut short of the terminal's width.
TEST(Pipes, ProgressLineFitsItsTerminal) {
  if (UnderWine()) GTEST_SKIP() << "Wine gives a Windows program no POSIX pseudo-terminal";
  ScratchDir dir;
  WriteLongSweep(dir);
  const std::string narrow =
      OnTerminal(dir.path(), {"--progress", "-E", "DECK", "XX", "LIST"}, "names", 20);
  const size_t drawn = narrow.find("\rseriesgen: 0 rows");
  ASSERT_NE(drawn, std::string::npos) << narrow;
  for (size_t at = drawn; at != std::string::npos; at = narrow.find('\r', at + 1)) {
    const size_t end = std::min(narrow.find_first_of("\r\n", at + 1), narrow.size());
    EXPECT_LE(end - at - 1, 19u) << narrow.substr(at + 1, end - at - 1);
  }
}

}  // namespace
}  // namespace seriesgen::testing
