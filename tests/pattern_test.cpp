// Runs the built tool with outputs named by a pattern (-p): the tree it makes, names made safe or
// refused, rows whose names meet, directories removed again, the dry run, -C and the manifest.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tool_runner.h"

namespace seriesgen::testing {
namespace {

using namespace std::string_literals;

// The inputs of every case: a template of two placeholders and a table of three rows.
void WriteInputs(const ScratchDir& dir) {
  WriteFile(dir / "INCAR.dat", "encut = E\nkpts = K\n");
  WriteFile(dir / "runs.csv", "E,K\n400,4\n500,6\n600,8\n");
}

TEST(Pattern, NamesEachOutputByItsNumberBucketAndValues) {
  ScratchDir dir;
  WriteInputs(dir);
  mkdir((dir / "out").c_str(), 0755);
  const RunResult result =
      RunTool(dir.path(), {"-H", "-o", "out", "-w", "2", "-m", "m.csv", "-p",
                           "sweep/{#/2}/{#}/E{E}_K{K}.in", "INCAR", "runs.csv"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out, CreditLine() +
                            "out/sweep/00/01/E400_K4.in\nout/sweep/01/02/E500_K6.in\n"
                            "out/sweep/01/03/E600_K8.in\n");
  EXPECT_EQ(result.err, "");
  const std::map<std::string, std::string> expected = {
      {"sweep", "/"},
      {"sweep/00", "/"},
      {"sweep/00/01", "/"},
      {"sweep/00/01/E400_K4.in", "encut = 400\nkpts = 4\n"},
      {"sweep/01", "/"},
      {"sweep/01/02", "/"},
      {"sweep/01/02/E500_K6.in", "encut = 500\nkpts = 6\n"},
      {"sweep/01/03", "/"},
      {"sweep/01/03/E600_K8.in", "encut = 600\nkpts = 8\n"},
  };
  EXPECT_EQ(TreeOf(dir / "out"), expected);
  EXPECT_EQ(ReadFile(dir / "m.csv"),
            "number,file,E,K\n1,out/sweep/00/01/E400_K4.in,400,4\n"
            "2,out/sweep/01/02/E500_K6.in,500,6\n3,out/sweep/01/03/E600_K8.in,600,8\n"s);
}

// A value holding "/" or a control byte makes no directory of its own; one that leaves its
// component unusable is refused for its row, which uses up its number, and the run goes on.
TEST(Pattern, MakesValuesSafeAndRefusesAComponentThatCannotBeAName) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LIST", "a/b\n..\n\nc\td\n" + std::string(300, 'x') + "\n.\n");
  const RunResult result = RunTool(dir.path(), {"-p", "{XX}/run", "DECK", "XX", "LIST"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, CreditLine() +
                            "a_b/run\n"
                            "Unable to name the output of ScriptFile LIST line 2: {XX} gives the "
                            "component '..'\n"
                            "Unable to name the output of ScriptFile LIST line 3: {XX} gives the "
                            "component ''\n"
                            "c_d/run\n"
                            "Unable to name the output of ScriptFile LIST line 5: {XX} gives a "
                            "component of 300 bytes, longer than 255\n"
                            "Unable to name the output of ScriptFile LIST line 6: {XX} gives the "
                            "component '.'\n");
  const std::map<std::string, std::string> expected = {
      {"DECK.dat", "v=XX\n"}, {"LIST", ReadFile(dir / "LIST").value_or("")},
      {"a_b", "/"},           {"a_b/run", "v=a/b\n"},
      {"c_d", "/"},           {"c_d/run", "v=c\td\n"},
  };
  EXPECT_EQ(TreeOf(dir.path()), expected);
}

// Two rows that reach one file, by one name or through a link, never overwrite each other: the
// later one fails, naming the earlier, which keeps its content.
TEST(Pattern, ALaterRowThatReachesAnEarlierOutputIsRefused) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LIST", "1\n2\n1\n3\n");
  const bool links = !UnderWine();
  if (links) {
    ASSERT_EQ(symlink("T2", (dir / "T3").c_str()), 0);
  }
  const RunResult result =
      RunTool(dir.path(), {"-m", "m.csv", "-p", "T{XX}/in", "DECK", "XX", "LIST"});
  EXPECT_EQ(result.exit_code, 1);
  std::string expected_out = CreditLine() +
                             "T1/in\nT2/in\nT1/in\n"
                             "Unable to create T1/in: it is the output of number 1, written by "
                             "this run\nT3/in\n";
  if (links) {
    expected_out += "Unable to create T3/in: it is the output of number 2, written by this run\n";
  }
  EXPECT_EQ(result.out, expected_out);
  EXPECT_EQ(ReadFile(dir / "T1/in"), "v=1\n"s);
  EXPECT_EQ(ReadFile(dir / "T2/in"), "v=2\n"s);
  std::string manifest = "number,file,XX\n1,T1/in,1\n2,T2/in,2\n";
  if (!links) manifest += "4,T3/in,3\n";
  EXPECT_EQ(ReadFile(dir / "m.csv"), manifest);
}

// Names that differ by their numbers alone can still meet through links into the tree: a link
// that leads to a directory the run makes later, or two that lead to one directory elsewhere.
TEST(Pattern, NumberedNamesThatMeetThroughLinksAreRefused) {
  if (UnderWine()) GTEST_SKIP() << kWineLink;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LIST", "1\n2\n3\n4\n5\n");
  ASSERT_EQ(mkdir((dir / "runs").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0755), 0);
  ASSERT_EQ(symlink("001", (dir / "runs/005").c_str()), 0);
  ASSERT_EQ(symlink("../elsewhere", (dir / "runs/002").c_str()), 0);
  ASSERT_EQ(symlink("../elsewhere", (dir / "runs/004").c_str()), 0);
  const RunResult result = RunTool(dir.path(), {"-p", "runs/{#}/in", "DECK", "XX", "LIST"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, CreditLine() +
                            "runs/001/in\nruns/002/in\nruns/003/in\nruns/004/in\n"
                            "Unable to create runs/004/in: it is the output of number 2, written "
                            "by this run\nruns/005/in\n"
                            "Unable to create runs/005/in: it is the output of number 1, written "
                            "by this run\n");
  EXPECT_EQ(ReadFile(dir / "runs/001/in"), "v=1\n"s);
  EXPECT_EQ(ReadFile(dir / "elsewhere/in"), "v=2\n"s);
}

// A file in the way of a directory fails the outputs that pass through it, and the run goes on;
// an output that fails leaves none of the directories made for it.
TEST(Pattern, AnOutputThatFailsLeavesNoDirectoryOfItsOwn) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LIST", "a\nfile\nb\n");
  WriteFile(dir / "file", "in the way\n");
  RunResult result = RunTool(dir.path(), {"-p", "{XX}/{#}/deck", "DECK", "XX", "LIST"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, CreditLine() +
                            "a/001/deck\nfile/002/deck\n"
                            "Unable to create file/002/deck: Not a directory\n"
                            "b/003/deck\n");
  EXPECT_EQ(ReadFile(dir / "a/001/deck"), "v=a\n"s);
  EXPECT_EQ(ReadFile(dir / "file"), "in the way\n"s);
  EXPECT_EQ(ReadFile(dir / "b/003/deck"), "v=b\n"s);
  // The name leads back to the template only once its directories are made; they go again.
  WriteFile(dir / "LIST2", "new\n");
  result = RunTool(dir.path(), {"-p", "{XX}/x/../../DECK.dat", "DECK", "XX", "LIST2"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, CreditLine() +
                            "new/x/../../DECK.dat\n"
                            "Unable to create new/x/../../DECK.dat: it is an input file\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

TEST(Pattern, AFailedWriteRemovesTheFileAndTheDirectoriesMadeForIt) {
  if (UnderWine()) GTEST_SKIP() << kWineLimit;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LIST", "1\n" + std::string(2000, '2') + "\n3\n");
  RunOptions options;
  options.file_size_limit = 1000;
  const RunResult result =
      RunTool(dir.path(), {"-p", "runs/{#}/a/b/deck", "DECK", "XX", "LIST"}, options);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.out.find("Unable to write runs/002/a/b/deck: File too large\n"),
            std::string::npos)
      << result.out;
  const std::map<std::string, std::string> expected = {
      {"001", "/"}, {"001/a", "/"}, {"001/a/b", "/"}, {"001/a/b/deck", "v=1\n"},
      {"003", "/"}, {"003/a", "/"}, {"003/a/b", "/"}, {"003/a/b/deck", "v=3\n"},
  };
  EXPECT_EQ(TreeOf(dir / "runs"), expected);
}

// The directory that the pattern fixes is made first and removed again when the run wrote
// nothing into it: a template that cannot be read, a header that lacks a name of the pattern.
TEST(Pattern, ARunThatWritesNothingLeavesNoDirectory) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "runs.csv", "A,B\n1,2\n");
  RunResult result = RunTool(dir.path(), {"-H", "-p", "new/deep/{C}/deck", "DECK", "runs.csv"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, CreditLine() +
                            "Unable to use ScriptFile runs.csv line 1: it names no column C, "
                            "which the name pattern's {C} takes\n");
  WriteFile(dir / "bad.csv", "A,B\n1\n");
  result = RunTool(dir.path(), {"-H", "-p", "new/deep/{A}/deck", "DECK", "bad.csv"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"DECK.dat", "bad.csv", "runs.csv"}));
}

// A literal ".." may lead a name back into a directory that was there: it is never removed,
// even empty, when the output in it fails.
TEST(Pattern, AFailedOutputLeavesADirectoryThatWasThere) {
  if (UnderWine()) GTEST_SKIP() << kWineLimit;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LIST", std::string(300, 'x') + "\n");
  ASSERT_EQ(mkdir((dir / "keep").c_str(), 0755), 0);
  RunOptions options;
  options.file_size_limit = 200;
  const RunResult result =
      RunTool(dir.path(), {"-p", "new{#}/../keep/sub/f{#}", "DECK", "XX", "LIST"}, options);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"DECK.dat", "LIST", "keep"}));
  EXPECT_EQ(ListDir(dir / "keep"), std::vector<std::string>{});
}

TEST(Pattern, AnInterruptedRunLeavesNoEmptyDirectoryOfItsOwn) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  ASSERT_EQ(mkfifo((dir / "LIST").c_str(), 0644), 0);
  ToolProcess tool(dir.path(), {"seriesgen", "-p", "a/b/{#}/deck", "DECK", "XX", "LIST"});
  const int table = open((dir / "LIST").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(table, 0);
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(dir / "a/b"); }));
  kill(tool.pid(), SIGTERM);
  EXPECT_EQ(tool.Wait().signal, SIGTERM);
  close(table);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"DECK.dat", "LIST"}));
}

// -n names every output and tells what the names show, and makes no directory.
TEST(Pattern, ADryRunTellsWhatTheNamesShowAndMakesNothing) {
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LIST", "1\n..\nfile\n1\n2\n");
  WriteFile(dir / "file", "x");
  const RunResult result = RunTool(dir.path(), {"-n", "-p", "new/{XX}/deck", "DECK", "XX", "LIST"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, CreditLine() +
                            "new/1/deck\n"
                            "Unable to name the output of ScriptFile LIST line 2: {XX} gives the "
                            "component '..'\n"
                            "new/file/deck\nnew/1/deck\n"
                            "Unable to create new/1/deck: it is the output of number 1, written by "
                            "this run\nnew/2/deck\n");
  ASSERT_EQ(mkdir((dir / "new").c_str(), 0755), 0);
  WriteFile(dir / "new/file", "x");
  const RunResult into_file =
      RunTool(dir.path(), {"-n", "-p", "new/{XX}/deck", "DECK", "XX", "LIST"});
  EXPECT_NE(into_file.out.find("new/file/deck\nUnable to create new/file/deck: Not a directory\n"),
            std::string::npos)
      << into_file.out;
  EXPECT_EQ(ListDir(dir / "new"), std::vector<std::string>{"file"});
}

// What -n prints, and its exit status, are the run's, for names whose directories the run
// would make: below -o, beside a manifest that the run's lock directory holds, at "." and "..",
// and with a file in the way. Through a link to a directory that the run makes first, -n, which
// makes none, sees a link into a missing directory where the run sees an earlier output: both
// refuse the name. Past a literal "..", which leaves a directory the run makes, the name is
// judged where it leads: at a directory, a file in the way, a loop of links, or the table; and a
// manifest that the run writes stands where an output's directory would go, or meets the
// directory that the pattern fixes, which the run makes first.
TEST(Pattern, ADryRunTellsWhatTheRunDoes) {
  const auto directory = [](const std::string& path) {
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
  };
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool link = false;  // runs/002 is a link to 001, which the run makes
    bool file_in_the_way = false;
    // What the directory holds besides DECK.dat, LIST and out, before each run.
    std::function<void(const ScratchDir&)> prepare = nullptr;
    bool posix_link = false;  // prepare makes a symbolic link
  } cases[] = {
      {"below -o", {"-o", "out", "-p", "{XX}/f"}},
      {"numbered below -o", {"-o", "out", "-p", "runs/{#}/f"}},
      {"manifest in the fixed directory", {"-m", "runs/m.csv", "-p", "runs/{#}/INCAR"}},
      {"dot", {"-p", "./{#}"}},
      {"dot dot", {"-o", "out", "-p", "../{#}.o"}},
      {"a link to a directory made first", {"-p", "runs/{#}/INCAR"}, true},
      {"a file where the fixed directory goes", {"-p", "runs/{#}/INCAR"}, false, true},
      {"a directory past a literal ..",
       {"-p", "o/{XX}/../q{#}"},
       false,
       false,
       [&](const ScratchDir& dir) {
         directory(dir / "o");
         directory(dir / "o/q002");
       }},
      {"a file in the way past a literal ..",
       {"-p", "o/{XX}/../q{#}/f"},
       false,
       false,
       [&](const ScratchDir& dir) {
         directory(dir / "o");
         WriteFile(dir / "o/q002", "x");
       }},
      {"a loop of links past a literal ..",
       {"-p", "o/{XX}/../q{#}"},
       false,
       false,
       [&](const ScratchDir& dir) {
         directory(dir / "o");
         ASSERT_EQ(symlink("q002", (dir / "o/q002").c_str()), 0);
       },
       true},
      {"the table past literal ..", {"-p", "n/{XX}/../../LIST"}},
      {"a manifest where an output's directory goes", {"-m", "o/001", "-p", "o/{#/2}/{#}"}},
      {"a manifest where the fixed directory goes", {"-m", "o/M", "-p", "o/M/f/{#}"}},
      {"a manifest where the fixed directory goes and .. leaves",
       {"-m", "o/M", "-p", "o/M/../f/{#}"}},
      {"a tree's row at a file past a literal ..",
       {"-T", "-p", "o/{XX}/../q{#}"},
       false,
       false,
       [&](const ScratchDir& dir) {
         directory(dir / "DECK");
         WriteFile(dir / "DECK/a", "v=XX\n");
         directory(dir / "o");
         WriteFile(dir / "o/q002", "x");
       }},
      {"a tree's row under a manifest",
       {"-T", "-m", "o/001", "-p", "o/{#/2}/{#}"},
       false,
       false,
       [&](const ScratchDir& dir) {
         directory(dir / "DECK");
         WriteFile(dir / "DECK/a", "v=XX\n");
       }},
  };
  for (const auto& c : cases) {
    if ((c.link || c.posix_link) && UnderWine()) continue;
    std::vector<RunResult> results;
    for (const bool dry : {true, false}) {
      ScratchDir dir;
      WriteFile(dir / "DECK.dat", "v=XX\n");
      WriteFile(dir / "LIST", "a\nb\n");
      ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
      if (c.link) {
        ASSERT_EQ(mkdir((dir / "runs").c_str(), 0755), 0);
        ASSERT_EQ(symlink("001", (dir / "runs/002").c_str()), 0);
      }
      if (c.file_in_the_way) WriteFile(dir / "runs", "x");
      if (c.prepare) c.prepare(dir);
      std::vector<std::string> argv = c.args;
      if (dry) argv.insert(argv.begin(), "-n");
      argv.insert(argv.end(), {"DECK", "XX", "LIST"});
      results.push_back(RunTool(dir.path(), argv));
    }
    if (!c.link) {
      EXPECT_EQ(results[0].out, results[1].out) << c.what;
    }
    EXPECT_EQ(results[0].exit_code, results[1].exit_code) << c.what;
  }
}

// -C over a tree it wrote leaves every unchanged deck, and every directory, untouched.
TEST(Pattern, CompareLeavesAnUnchangedTreeUntouched) {
  ScratchDir dir;
  WriteInputs(dir);
  const std::vector<std::string> argv = {"-C",    "-H",      "-p", "runs/{#/2}/{#}/INCAR",
                                         "INCAR", "runs.csv"};
  ASSERT_EQ(RunTool(dir.path(), argv).exit_code, 0);
  const auto times = [&] {
    std::map<std::string, std::pair<long, long>> stamps;
    for (const auto& [path, content] : TreeOf(dir / "runs")) {
      struct stat st;
      stat((dir / ("runs/" + path)).c_str(), &st);
      stamps[path] = {ModificationTime(st).tv_sec * 1'000'000'000L + ModificationTime(st).tv_nsec,
                      static_cast<long>(st.st_ctime)};
    }
    return stamps;
  };
  const auto before = times();
  const auto tree = TreeOf(dir / "runs");
  usleep(20'000);
  const RunResult again = RunTool(dir.path(), argv);
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out,
            CreditLine() + "runs/000/001/INCAR\nruns/001/002/INCAR\nruns/001/003/INCAR\n");
  EXPECT_EQ(TreeOf(dir / "runs"), tree);
  EXPECT_EQ(times(), before);
}

}  // namespace
}  // namespace seriesgen::testing
