// Runs the built tool on small fixtures and checks what it prints, its exit status and every
// byte of the files it writes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tool_runner.h"

namespace seriesgen::testing {
namespace {

using namespace std::string_literals;

std::string Names(const std::string& base, int count) {
  std::string names;
  for (int i = 1; i <= count; ++i) names += FileName(base, i) + "\n";
  return names;
}

struct SeriesCase {
  const char* what;
  std::string placeholder;
  std::string base;
  std::string table;
  std::vector<std::string> outputs;
};

void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.what; }

class Series : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(Series, WritesOneExactFilePerValue) {
  const SeriesCase& c = GetParam();
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", c.base);
  WriteFile(dir / "LIST", c.table);
  const RunResult run = RunTool(dir.path(), {"DECK", c.placeholder, "LIST"});
  const int count = static_cast<int>(c.outputs.size());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, CreditLine() + Names("DECK", count));
  EXPECT_EQ(run.err, "");
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(ReadFile(dir / FileName("DECK", i + 1)), c.outputs[i]) << "file " << i + 1;
  }
  EXPECT_EQ(ListDir(dir.path()).size(), static_cast<size_t>(count) + 2);
  EXPECT_EQ(ReadFile(dir / "DECK.dat"), c.base);
}

const std::string kLong128(128, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, Series,
    ::testing::Values(
        SeriesCase{"first occurrence per line only",
                   "XX",
                   "size XX of XX\nend\n",
                   ";comment\n10\n25\n",
                   {"size 10 of XX\nend\n", "size 25 of XX\nend\n"}},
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
                   {"1a\nb1\nfoo1bar\n"}},
        SeriesCase{"overlapping occurrences", "aa", "aaa\n", "b\n", {"ba\n"}},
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
                   {kLong128 + "z7b" + std::string(60, 'c') + "PARAM\n"}},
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
        SeriesCase{"empty template", "XX", "", "1\n2\n", {"", ""}},
        SeriesCase{"a last line of only returns is no value", "XX", "v=XX\n", "10\n\r", {"v=10\n"}},
        SeriesCase{"a table of one return has no value", "XX", "v=XX\n", "\r", {}},
        SeriesCase{"returns before a final end mark are no value",
                   "XX",
                   "v=XX\n",
                   "10\n\r\x1A",
                   {"v=10\n"}}),
    [](const auto& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(*p) ? *p : '_';
      return name;
    });

TEST(CommandLine, TooFewArgumentsPrintUsageOnly) {
  for (size_t count = 0; count < 3; ++count) {
    ScratchDir dir;
    WriteFile(dir / "T", "1\n");
    WriteFile(dir / "B.dat", "X\n");
    std::vector<std::string> argv = {"./my-gen", "B", "X", "T"};
    argv.resize(count + 1);
    const RunResult run = ToolProcess(dir.path(), argv).Wait();
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "Usage: ./my-gen BaseName VariableName TableName\n");
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"B.dat", "T"}));
  }
}

TEST(CommandLine, ArgumentsAfterTheThirdAreIgnored) {
  ScratchDir dir;
  WriteFile(dir / "T", "1\n");
  WriteFile(dir / "B.dat", "X\n");
  const RunResult run = RunTool(dir.path(), {"B", "X", "T", "extra", "more"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, CreditLine() + "B001.dat\n");
  EXPECT_EQ(ReadFile(dir / "B001.dat"), "1\n");
}

TEST(CommandLine, EmptyVariableNameIsAUsageError) {
  ScratchDir dir;
  WriteFile(dir / "T", "1\n");
  WriteFile(dir / "B.dat", "X\n");
  const RunResult run = RunTool(dir.path(), {"B", "", "T"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "VariableName must not be empty\n");
  EXPECT_EQ(ListDir(dir.path()).size(), 2u);
}

TEST(Inputs, OneThatCannotBeOpenedIsReportedAndNothingIsWritten) {
  struct Case {
    bool table, base, table_is_dir, base_is_dir;
    std::string message;
  };
  const Case cases[] = {
      {false, true, false, false, "Unable to open ScriptFile LIST\n"},
      {false, false, false, false, "Unable to open ScriptFile LIST\n"},
      {true, false, false, false, "Unable to open Base sub/DECK.dat\n"},
      {true, true, true, false, "Unable to open ScriptFile LIST\n"},
      {true, true, false, true, "Unable to open Base sub/DECK.dat\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    mkdir((dir / "sub").c_str(), 0755);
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
    EXPECT_EQ(ListDir(dir / "sub").size(), c.base || c.base_is_dir ? 1u : 0u);
  }
}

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
  WriteFile(dir / "RUN001.dat", std::string(10000, 'o'));
  const RunResult run = RunTool(dir.path(), {"RUN", "N", "LIST"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "RUN001.dat"), "n=1\n");
}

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

TEST(StandardOutputFailure, FullDeviceStillWritesEverySeriesFile) {
  ScratchDir dir;
  WriteFile(dir / "LIST", "1\n2\n");
  WriteFile(dir / "RUN.dat", "n=N\n");
  const RunResult run = RunTool(dir.path(), {"RUN", "N", "LIST"}, StdoutTo(StdoutMode::kDevFull));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "seriesgen: write error on standard output: No space left on device\n");
  EXPECT_EQ(ReadFile(dir / "RUN001.dat"), "n=1\n");
  EXPECT_EQ(ReadFile(dir / "RUN002.dat"), "n=2\n");
}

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
  WaitingRun(const std::string& dir, const RunOptions& options = {})
      : table_made(mkfifo((dir + "/LA").c_str(), 0644) == 0),
        tool(dir, {"seriesgen", "DECK", "XX", "LA"}, options),
        table(open((dir + "/LA").c_str(), O_WRONLY | O_CLOEXEC)) {}
  ~WaitingRun() {
    if (table >= 0) close(table);
  }
  void Send(const std::string& text) {
    ASSERT_EQ(write(table, text.data(), text.size()), ssize_t(text.size()));
  }
  void EndTable() {
    close(table);
    table = -1;
  }
  bool table_made;
  ToolProcess tool;
  int table;
};

TEST(Runs, TwoOnOneSeriesRunOneAfterTheOther) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LB", "b1\nb2\n");
  WaitingRun first(dir.path());
  ASSERT_TRUE(first.table_made);
  first.Send("a1\n");
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(dir / "DECK001.dat") == "v=a1\n"; }));
  // The second run, in a directory of its own for its captured output, waits for the first.
  ScratchDir other;
  ToolProcess second(other.path(), {"seriesgen", dir / "DECK", "XX", dir / "LB"});
  ASSERT_TRUE(WaitUntil([&] { return !CapturedErr(other.path()).empty(); }));
  EXPECT_EQ(CapturedErr(other.path()),
            "seriesgen: waiting for another run that uses " + dir / "DECK.dat" + " to end\n");
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"), "v=a1\n");
  first.Send("a2\n");
  first.EndTable();
  const RunResult first_run = first.tool.Wait();
  const RunResult second_run = second.Wait();
  EXPECT_EQ(first_run.exit_code, 0);
  EXPECT_EQ(second_run.exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"), "v=b1\n");
  EXPECT_EQ(ReadFile(dir / "DECK002.dat"), "v=b2\n");
}

TEST(Runs, APipeReaderSeesEachNameWhileTheRunWaits) {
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
  while (seen.size() < expected.size() && poll(&ready, 1, 5000) == 1) {
    const ssize_t count = read(run.tool.stdout_pipe(), chunk, sizeof chunk);
    if (count <= 0) break;
    seen.append(chunk, count);
  }
  EXPECT_EQ(seen, expected);
  run.EndTable();
  EXPECT_EQ(run.tool.Wait().exit_code, 0);
}

TEST(Runs, SigintIgnoredAtStartStaysIgnored) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  RunOptions options;
  options.ignore_sigint = true;
  WaitingRun run(dir.path(), options);
  ASSERT_TRUE(run.table_made);
  run.Send("1\n");
  ASSERT_TRUE(WaitUntil([&] { return CapturedOut(dir.path()) == CreditLine() + "DECK001.dat\n"; }));
  kill(run.tool.pid(), SIGINT);
  run.Send("2\n");
  run.EndTable();
  const RunResult result = run.tool.Wait();
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "DECK002.dat"), "v=2\n");
}

TEST(Runs, ClosedStandardDescriptorsAreNotTakenByItsFiles) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LIST", "1\n2\n");
  const RunResult run =
      RunTool(dir.path(), {"DECK", "XX", "LIST"}, StdoutTo(StdoutMode::kAllClosed));
  EXPECT_EQ(run.exit_code, 1);  // standard output could not be written
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"), "v=1\n");
  EXPECT_EQ(ReadFile(dir / "DECK002.dat"), "v=2\n");
}

}  // namespace
}  // namespace seriesgen::testing
