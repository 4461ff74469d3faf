// Runs the built tool with a template tree (-T): every entry written into each row's directory,
// files copied or linked as they are, a row that fails or is interrupted leaving none of itself,
// -C over a tree, the dry run, and the trees and rows that are refused.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#endif

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tool_runner.h"

namespace seriesgen::testing {
namespace {

using namespace std::string_literals;

// A case of three files, two of them rendered, and a table of two rows; with links, a link in
// the tree and a large file linked as it is.
void WriteCase(const ScratchDir& dir, bool links) {
  for (const char* sub : {"case", "case/sub"}) ASSERT_EQ(mkdir((dir / sub).c_str(), 0755), 0);
  WriteFile(dir / "case/INCAR", "encut = E\n");
  WriteFile(dir / "case/job.sh", "#!/bin/sh\nrun E K\n");
  ASSERT_EQ(chmod((dir / "case/job.sh").c_str(), 0755), 0);
  WriteFile(dir / "case/sub/mesh.bin", "E K as they are\n");
  if (links) {
    WriteFile(dir / "case/sub/big.UPF", "shared\n");
    ASSERT_EQ(symlink("../INCAR", (dir / "case/sub/back").c_str()), 0);
  }
  WriteFile(dir / "runs.csv", "E,K\n400,4\n500,6\n");
}

std::map<std::string, std::string> RowOf(const std::string& e, const std::string& k) {
  return {{"INCAR", "encut = " + e + "\n"},
          {"job.sh", "#!/bin/sh\nrun " + e + " " + k + "\n"},
          {"sub", "/"},
          {"sub/mesh.bin", "E K as they are\n"}};
}

TEST(Tree, WritesEveryEntryIntoEachRowsDirectory) {
  const bool links = !UnderWine();
  ScratchDir dir;
  WriteCase(dir, links);
  std::vector<std::string> args = {"-T", "-H", "-m", "m.csv", "--copy", "*.bin", "-p", "runs/{#}/"};
  if (links) args.insert(args.end(), {"--link", "sub/*.UPF"});
  args.insert(args.end(), {"case", "runs.csv"});
  const RunResult result = RunTool(dir.path(), args);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.out, CreditLine() + "runs/001\nruns/002\n");
  EXPECT_EQ(result.err, "");
  std::map<std::string, std::string> expected;
  for (const auto& [number, e, k] : {std::tuple{"001", "400", "4"}, {"002", "500", "6"}}) {
    expected[number] = "/";
    for (const auto& [path, content] : RowOf(e, k))
      expected[std::string(number) + "/" + path] = content;
    if (links) {
      expected[std::string(number) + "/sub/back"] = "-> ../INCAR";
      expected[std::string(number) + "/sub/big.UPF"] =
          "-> " + std::filesystem::canonical(dir / "case").string() + "/sub/big.UPF";
    }
  }
  EXPECT_EQ(TreeOf(dir / "runs"), expected);
  if (!UnderWine()) {
    struct stat st;
    ASSERT_EQ(stat((dir / "runs/002/job.sh").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0100, 0u) << "the job script stays executable";
  }
  EXPECT_EQ(ReadFile(dir / "m.csv"), "number,file,E,K\n1,runs/001,400,4\n2,runs/002,500,6\n"s);
}

// A placeholder found only in a file copied as it is is told once, naming the tree; a rule that
// decides for no file is told too.
TEST(Tree, TellsAPlaceholderOfNoRenderedFileAndARuleOfNoFile) {
  ScratchDir dir;
  WriteCase(dir, false);
  WriteFile(dir / "runs.csv", "E,K,Z\n400,4,0\n500,6,0\n");
  const RunResult result = RunTool(dir.path(), {"-T", "-H", "--copy", "*.bin", "--link", "*.none",
                                                "-p", "runs/{#}", "case", "runs.csv"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err,
            "seriesgen: warning: --link *.none decides for no file of the tree case\n"
            "seriesgen: warning: Z is replaced nowhere in the tree case; its column fills "
            "nothing\n");
}

// A file too large to be held with the others is read again for each row: one that vanishes
// between two rows fails the later row, which leaves none of its files.
TEST(Tree, ARowWhoseLargeFileVanishedFailsAlone) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  ScratchDir dir;
  WriteCase(dir, false);
  WriteFile(dir / "case/large.dat", std::string(7 << 20, 'x') + "E\n");
  ASSERT_EQ(mkfifo((dir / "rows").c_str(), 0644), 0);
  ToolProcess tool(dir.path(),
                   {"seriesgen", "-T", "-d", ",", "-p", "runs/{#}", "case", "E,K", "rows"});
  const int table = open((dir / "rows").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(table, 0);
  ASSERT_EQ(write(table, "1,2\n", 4), 4);
  // The first row has read the large file once its copy is whole.
  ASSERT_TRUE(WaitUntil([&] {
    const std::optional<std::string> copy = ReadFile(dir / "runs/001/large.dat");
    return copy && copy->size() == (7 << 20) + 2;
  }));
  ASSERT_EQ(unlink((dir / "case/large.dat").c_str()), 0);
  ASSERT_EQ(write(table, "3,4\n", 4), 4);
  close(table);
  const RunResult result = tool.Wait();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, CreditLine() +
                            "runs/001\nruns/002\nUnable to read Base "
                            "case/large.dat: No such file or directory\n");
  EXPECT_EQ(ReadFile(dir / "runs/001/large.dat")->substr(7 << 20), "1\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "runs/002"));
}

// A row that fails in its second file leaves none of its files, new or old, and the run goes on.
TEST(Tree, ARowThatFailsInAFileLeavesNoneOfItsFiles) {
  ScratchDir dir;
  WriteCase(dir, false);
  WriteFile(dir / "runs.csv", "E,K\n400,4\n500,6\n600,8\n");
  // An earlier run's row 2, and a directory where its job script goes.
  for (const char* sub : {"runs", "runs/002", "runs/002/sub", "runs/002/job.sh"}) {
    ASSERT_EQ(mkdir((dir / sub).c_str(), 0755), 0);
  }
  WriteFile(dir / "runs/002/sub/mesh.bin", "old\n");
  const RunResult result =
      RunTool(dir.path(), {"-T", "-H", "-m", "m.csv", "-p", "runs/{#}", "case", "runs.csv"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, CreditLine() +
                            "runs/001\nruns/002\nUnable to create runs/002/job.sh: Is a "
                            "directory\nruns/003\n");
  EXPECT_EQ(TreeOf(dir / "runs/002"),
            (std::map<std::string, std::string>{{"job.sh", "/"}, {"sub", "/"}}));
  EXPECT_EQ(ReadFile(dir / "runs/003/INCAR"), "encut = 600\n"s);
  EXPECT_EQ(ReadFile(dir / "m.csv"), "number,file,E,K\n1,runs/001,400,4\n3,runs/003,600,8\n"s);
}

TEST(Tree, AnInterruptionInTheMiddleOfARowLeavesNoneOfIt) {
  if (UnderWine()) GTEST_SKIP() << kWineSignal;
#ifndef __linux__
  GTEST_SKIP() << "holding the tool at the end of one system call needs Linux's ptrace";
#else
  ScratchDir dir;
  WriteCase(dir, false);
  bool in_close = false;
  bool signalled = false;
  const TracedRun traced =
      TraceTool(dir.path(), {"-T", "-H", "-p", "runs/{#}", "case", "runs.csv"}, dir / "out.txt",
                dir / "err.txt", [&](pid_t pid, const __ptrace_syscall_info& info) {
                  if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                    in_close = false;
                    if (info.entry.nr != SYS_close) return;
                    const std::string fd_link = "/proc/" + std::to_string(pid) + "/fd/" +
                                                std::to_string(info.entry.args[0]);
                    char target[4096];
                    const ssize_t size = readlink(fd_link.c_str(), target, sizeof target);
                    in_close = size > 0 && std::string(target, size).ends_with("/001/job.sh");
                  } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && in_close && !signalled) {
                    kill(pid, SIGTERM);
                    signalled = true;
                  }
                });
  if (const char* why = WhyNotTraced(traced)) GTEST_SKIP() << why;
  ASSERT_TRUE(signalled) << "the tool never closed runs/001/job.sh";
  EXPECT_TRUE(WIFSIGNALED(traced.status) && WTERMSIG(traced.status) == SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(dir / "runs")) << "the run made it, and it is empty";
#endif
}

// -C over a tree it wrote leaves what holds its content untouched, and rewrites the file whose
// template changed.
TEST(Tree, CompareLeavesWhatIsUnchangedUntouched) {
  const bool links = !UnderWine();
  ScratchDir dir;
  WriteCase(dir, links);
  const std::vector<std::string> args = {"-C", "-T", "-H", "-p", "runs/{#}", "case", "runs.csv"};
  ASSERT_EQ(RunTool(dir.path(), args).exit_code, 0);
  const auto stamps = [&] {
    std::map<std::string, long> times;
    for (const auto& [path, content] : TreeOf(dir / "runs")) {
      struct stat st;
      lstat((dir / ("runs/" + path)).c_str(), &st);
      times[path] = ModificationTime(st).tv_sec * 1'000'000'000L + ModificationTime(st).tv_nsec;
    }
    return times;
  };
  const auto before = stamps();
  usleep(20'000);
  WriteFile(dir / "case/job.sh", "#!/bin/sh\nrun K E\n");
  const RunResult again = RunTool(dir.path(), args);
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "runs/002/job.sh"), "#!/bin/sh\nrun 6 500\n"s);
  auto after = stamps();
  for (const auto& [path, time] : before) {
    if (path.ends_with("job.sh")) {
      EXPECT_NE(after[path], time) << path;
    } else {
      EXPECT_EQ(after[path], time) << path;
    }
  }
}

// -n names each row's directory and tells what the names show, and makes nothing.
TEST(Tree, ADryRunNamesTheRowsAndMakesNothing) {
  ScratchDir dir;
  WriteCase(dir, false);
  WriteFile(dir / "runs.csv", "E,K\n400,4\n400,6\n");
  const RunResult result =
      RunTool(dir.path(), {"-n", "-T", "-H", "-p", "runs/E{E}", "case", "runs.csv"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, CreditLine() +
                            "runs/E400\nruns/E400\nUnable to create runs/E400: it is "
                            "the output of number 1, written by this run\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "runs"));
}

// Trees that cannot be used (on Windows also one with two names that the system takes for one),
// rows that would be written inside the tree, and options that make no sense with -T or without
// it.
TEST(Tree, RefusesWhatItCannotUseBeforeWritingIt) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    std::string says;
    bool fifo = false;
    bool twin = false;  // case/Incar beside case/INCAR: one name on Windows
  } cases[] = {
      {"a FIFO in the tree",
       {"-T", "-H", "-p", "runs/{#}", "case", "runs.csv"},
       1,
       "Unable to open Base case/pipe: it is no file, directory or symbolic link\n",
       true},
      {"names that differ only in case",
       {"-T", "-H", "-p", "runs/{#}", "case", "runs.csv"},
       1,
       "Unable to open Base case/Incar: its name and that of case/INCAR differ only in case, "
       "which makes them one name on this system\n",
       false,
       true},
      {"names that differ only in case, in a dry run",
       {"-n", "-T", "-H", "-p", "runs/{#}", "case", "runs.csv"},
       1,
       "Unable to open Base case/Incar: its name and that of case/INCAR differ only in case, "
       "which makes them one name on this system\n",
       false,
       true},
      {"a tree that is a file",
       {"-T", "-H", "-p", "runs/{#}", "runs.csv", "runs.csv"},
       1,
       "Unable to open Base runs.csv: it is no directory\n"},
      {"the fixed directory inside the tree",
       {"-T", "-H", "-p", "case/sub/{#}", "case", "runs.csv"},
       1,
       "Unable to create OutputDir case/sub: it lies inside the template tree case\n"},
      {"without -p",
       {"-T", "-H", "case", "runs.csv"},
       2,
       "seriesgen: with -T, -p must name each row's directory\n"},
      {"with -x",
       {"-T", "-x", "in", "-H", "-p", "{#}", "case", "runs.csv"},
       2,
       "seriesgen: with -T the files of the tree keep their names: -x has no meaning\n"},
      {"--copy without -T",
       {"--copy", "*", "-H", "case", "runs.csv"},
       2,
       "seriesgen: --copy and --link choose among the files of a tree: give -T\n"},
  };
  for (const auto& c : cases) {
    if ((c.fifo && UnderWine()) || (c.twin && !UnderWine())) continue;
    ScratchDir dir;
    WriteCase(dir, false);
    if (c.fifo) {
      ASSERT_EQ(mkfifo((dir / "case/pipe").c_str(), 0644), 0);
    }
    // Made where the file system tells case apart, as a directory made case-sensitive does.
    if (c.twin) WriteFile(dir / "case/Incar", "encut = E\n");
    const RunResult result = RunTool(dir.path(), c.args);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.what;
    EXPECT_TRUE(result.out.find(c.says) != std::string::npos) << c.what << ": " << result.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "runs")) << c.what;
    EXPECT_EQ(ListDir(dir / "case/sub"), std::vector<std::string>{"mesh.bin"}) << c.what;
  }
}

// No refusal and no failed row touches the tree: a value that names it, a ".." that leads into
// it, a row's directory that is a link into it, or a directory of a row that is one.
TEST(Tree, TheTreeSurvivesEveryRowThatWouldReachIt) {
  if (UnderWine()) GTEST_SKIP() << kWineLink;
  const struct {
    const char* what;
    const char* pattern;
    const char* link = nullptr;  // made before the run, and where it leads
    const char* to = nullptr;
  } cases[] = {
      {"a value naming the tree", "{D}/"},
      {"a .. into the tree", "runs/{#}/../../case/"},
      {"a row's directory linked into the tree", "runs/{#}/", "runs/001", "../case"},
      {"a row's directory linked into the tree's", "runs/{#}/", "runs/001/sub", "../../case/sub"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    WriteCase(dir, true);
    WriteFile(dir / "rows.csv", "D,E,K\ncase,400,4\n");
    if (c.link != nullptr) {
      std::filesystem::create_directories(std::filesystem::path(dir / c.link).parent_path());
      ASSERT_EQ(symlink(c.to, (dir / c.link).c_str()), 0) << c.what;
    }
    const auto before = TreeOf(dir / "case");
    const RunResult result =
        RunTool(dir.path(), {"-T", "-H", "--link", "*.UPF", "-p", c.pattern, "case", "rows.csv"});
    EXPECT_EQ(result.exit_code, 1) << c.what << ": " << result.out;
    EXPECT_EQ(TreeOf(dir / "case"), before) << c.what;
  }
}

// No row's refusal or failure touches an earlier row or the run's own files: a repeated value,
// a row's directory linked to an earlier one, a file linked to an earlier row's (the link is
// replaced by the row's own file), and a manifest where a row's file goes.
TEST(Tree, EarlierRowsAndTheManifestSurviveALaterRow) {
  if (UnderWine()) GTEST_SKIP() << kWineLink;
  const struct {
    const char* what;
    const char* pattern;
    const char* link = nullptr;
    const char* to = nullptr;
    const char* manifest = "m.csv";
    int exit_code = 1;
  } cases[] = {
      {"a repeated value", "runs/{D}/"},
      {"a row's directory linked to an earlier one", "runs/{#}/", "runs/002", "001"},
      {"a file linked to an earlier row's", "runs/{#}/", "runs/002/INCAR", "../001/INCAR", "m.csv",
       0},
      {"the manifest where a file goes", "runs/{#}/", nullptr, nullptr, "runs/002/job.sh"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    WriteCase(dir, true);
    WriteFile(dir / "rows.csv", "D,E,K\nA,400,4\nA,500,6\n");
    std::filesystem::create_directories(dir / "runs/002");
    if (c.link != nullptr) {
      std::filesystem::remove(dir / c.link);
      ASSERT_EQ(symlink(c.to, (dir / c.link).c_str()), 0) << c.what;
    }
    const RunResult result =
        RunTool(dir.path(), {"-T", "-H", "-m", c.manifest, "-p", c.pattern, "case", "rows.csv"});
    EXPECT_EQ(result.exit_code, c.exit_code) << c.what << ": " << result.out;
    const std::string first =
        std::string(c.pattern).find("{D}") != std::string::npos ? "runs/A" : "runs/001";
    EXPECT_EQ(ReadFile(dir / (first + "/INCAR")), "encut = 400\n"s) << c.what;
    EXPECT_EQ(ReadFile(dir / (first + "/job.sh")), "#!/bin/sh\nrun 400 4\n"s) << c.what;
    const std::optional<std::string> manifest = ReadFile(dir / c.manifest);
    ASSERT_TRUE(manifest) << c.what;
    EXPECT_EQ(manifest->substr(0, manifest->find('\n', manifest->find('\n') + 1) + 1),
              "number,file,D,E,K\n1," + first + ",A,400,4\n")
        << c.what;
  }
}

// A file written over, or left as it was under -C because it holds its bytes, gets the tree
// file's bits: a job script made executable in the tree is executable in the row too, and under
// -C it is still left unwritten.
TEST(Tree, AFileWrittenOverOrLeftAsItWasGetsTheTreesBits) {
  if (UnderWine()) GTEST_SKIP() << "Windows has no permission bits";
  for (const bool compare : {false, true}) {
    ScratchDir dir;
    WriteCase(dir, false);
    ASSERT_EQ(chmod((dir / "case/job.sh").c_str(), 0644), 0);
    std::vector<std::string> args = {"-T", "-H", "-p", "runs/{#}", "case", "runs.csv"};
    if (compare) args.insert(args.begin(), "-C");
    ASSERT_EQ(RunTool(dir.path(), args).exit_code, 0);
    struct stat before;
    ASSERT_EQ(stat((dir / "runs/001/job.sh").c_str(), &before), 0);
    usleep(20'000);
    ASSERT_EQ(chmod((dir / "case/job.sh").c_str(), 0755), 0);
    const RunResult again = RunTool(dir.path(), args);
    EXPECT_EQ(again.exit_code, 0) << compare << again.out;
    for (const char* row : {"runs/001/job.sh", "runs/002/job.sh"}) {
      struct stat st;
      ASSERT_EQ(stat((dir / row).c_str(), &st), 0);
      EXPECT_NE(st.st_mode & 0100, 0u) << compare << " " << row;
    }
    struct stat after;
    ASSERT_EQ(stat((dir / "runs/001/job.sh").c_str(), &after), 0);
    const timespec written = ModificationTime(before), now = ModificationTime(after);
    EXPECT_EQ(now.tv_sec == written.tv_sec && now.tv_nsec == written.tv_nsec, compare)
        << "only -C leaves the file unwritten";
  }
}

#if defined(__linux__) && defined(__x86_64__)
// A file left as it was under -C whose bits cannot be set (fchmod(2) made to fail as it does
// for a file the run's user does not own) fails its row, which leaves only what -C left
// untouched; the next row is written.
TEST(Tree, BitsThatCannotBeSetFailTheRow) {
  if (UnderWine()) GTEST_SKIP() << kWineSignal;
  ScratchDir dir;
  WriteCase(dir, false);
  ASSERT_EQ(chmod((dir / "case/job.sh").c_str(), 0644), 0);
  const std::vector<std::string> args = {"-C", "-T", "-H", "-p", "runs/{#}", "case", "runs.csv"};
  ASSERT_EQ(RunTool(dir.path(), args).exit_code, 0);
  ASSERT_EQ(chmod((dir / "case/job.sh").c_str(), 0755), 0);
  bool in_fchmod = false;
  int failed = 0;
  const TracedRun traced =
      TraceTool(dir.path(), args, dir / "out.txt", dir / "err.txt",
                [&](pid_t pid, const __ptrace_syscall_info& info) {
                  user_regs_struct regs;
                  if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                    in_fchmod = info.entry.nr == SYS_fchmod && failed == 0;
                    if (!in_fchmod || ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) return;
                    regs.orig_rax = -1;  // the call is skipped
                    ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
                  } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && in_fchmod &&
                             ptrace(PTRACE_GETREGS, pid, nullptr, &regs) == 0) {
                    regs.rax = -EPERM;
                    failed += ptrace(PTRACE_SETREGS, pid, nullptr, &regs) == 0;
                    in_fchmod = false;
                  }
                });
  if (const char* why = WhyNotTraced(traced)) GTEST_SKIP() << why;
  ASSERT_EQ(failed, 1) << "the tool never set the bits of runs/001/job.sh";
  EXPECT_TRUE(WIFEXITED(traced.status) && WEXITSTATUS(traced.status) == 1);
  EXPECT_EQ(ReadFile(dir / "out.txt"),
            CreditLine() +
                "runs/001\nUnable to create runs/001/job.sh: Operation not permitted\nruns/002\n");
  EXPECT_EQ(TreeOf(dir / "runs/001"),
            (std::map<std::string, std::string>{{"INCAR", "encut = 400\n"}, {"sub", "/"}}));
  struct stat st;
  ASSERT_EQ(stat((dir / "runs/002/job.sh").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0100, 0u);
}
#endif

// A link where the tree now has a file (a sweep written with --link, then without it) is
// replaced by the file, with -C or without, and never followed: the tree's file stays as it is.
TEST(Tree, ALinkWhereTheTreeHasAFileIsReplacedByTheFile) {
  if (UnderWine()) GTEST_SKIP() << kWineLink;
  for (const bool compare : {false, true}) {
    ScratchDir dir;
    WriteCase(dir, true);
    WriteFile(dir / "case/sub/big.UPF", "pp E\n");
    std::vector<std::string> args = {"-T", "-H", "-p", "runs/{#}", "case", "runs.csv"};
    if (compare) args.insert(args.begin(), "-C");
    std::vector<std::string> linked = args;
    linked.insert(linked.begin(), {"--link", "*.UPF"});
    ASSERT_EQ(RunTool(dir.path(), linked).exit_code, 0) << compare;
    ASSERT_TRUE(IsSymlink(dir / "runs/001/sub/big.UPF"));
    const RunResult again = RunTool(dir.path(), args);
    EXPECT_EQ(again.exit_code, 0) << compare << again.out;
    EXPECT_EQ(again.out, CreditLine() + "runs/001\nruns/002\n") << compare;
    EXPECT_FALSE(IsSymlink(dir / "runs/002/sub/big.UPF")) << compare;
    EXPECT_EQ(ReadFile(dir / "runs/002/sub/big.UPF"), "pp 500\n"s) << compare;
    EXPECT_EQ(ReadFile(dir / "case/sub/big.UPF"), "pp E\n"s) << compare;
  }
}

// A row that fails leaves nothing of its own but what -C left untouched: the links it made, to
// the tree's files too, go with the files it wrote; and a file or link where the tree has a
// directory still fails the row.
TEST(Tree, AFailedRowLeavesOnlyWhatCompareLeftUntouched) {
  if (UnderWine()) GTEST_SKIP() << kWineLink;
  const struct {
    const char* what;
    bool compare;
    const char* in_the_way;  // where the tree has a directory
    bool link;               // a link stands there, else a file
    std::map<std::string, std::string> left;
  } cases[] = {
      {"a file where a directory goes", false, "sub", false, {{"sub", "old\n"}}},
      {"a link where a directory goes", false, "sub", true, {{"sub", "-> elsewhere"}}},
      {"under -C, the last directory in the way",
       true,
       "sub/z",
       false,
       {{"INCAR", "encut = 500\n"}, {"sub", "/"}, {"sub/back", "-> ../INCAR"}, {"sub/z", "old\n"}}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    WriteCase(dir, true);
    ASSERT_EQ(mkdir((dir / "case/sub/z").c_str(), 0755), 0);
    std::vector<std::string> args = {"-T", "-H",       "--link", "*.UPF",
                                     "-p", "runs/{#}", "case",   "runs.csv"};
    if (c.compare) args.insert(args.begin(), "-C");
    ASSERT_EQ(RunTool(dir.path(), args).exit_code, 0) << c.what;
    // Row 2's job script gets another value, and its link to the tree's file another text,
    // so that -C writes both anew.
    WriteFile(dir / "runs.csv", "E,K\n400,4\n500,7\n");
    ASSERT_EQ(unlink((dir / "runs/002/sub/big.UPF").c_str()), 0);
    ASSERT_EQ(symlink("elsewhere", (dir / "runs/002/sub/big.UPF").c_str()), 0);
    std::filesystem::remove_all(dir / ("runs/002/"s + c.in_the_way));
    if (c.link) {
      ASSERT_EQ(symlink("elsewhere", (dir / ("runs/002/"s + c.in_the_way)).c_str()), 0);
    } else {
      WriteFile(dir / ("runs/002/"s + c.in_the_way), "old\n");
    }
    const RunResult result = RunTool(dir.path(), args);
    EXPECT_EQ(result.exit_code, 1) << c.what << result.out;
    EXPECT_NE(result.out.find("Unable to create runs/002/"s + c.in_the_way + ": "),
              std::string::npos)
        << c.what << result.out;
    EXPECT_EQ(TreeOf(dir / "runs/002"), c.left) << c.what;
    EXPECT_EQ(ReadFile(dir / "runs/001/job.sh"), "#!/bin/sh\nrun 400 4\n"s) << c.what;
    EXPECT_EQ(ReadFile(dir / "case/sub/big.UPF"), "shared\n"s) << c.what;
  }
}

// A row whose directory a value makes the tree itself is refused; the other rows are written.
TEST(Tree, ARowWhoseDirectoryIsTheTreeIsRefused) {
  ScratchDir dir;
  WriteCase(dir, false);
  WriteFile(dir / "rows.csv", "D,E,K\ncase,400,4\nrun2,500,6\n");
  const RunResult result = RunTool(dir.path(), {"-T", "-H", "-p", "{D}", "case", "rows.csv"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, CreditLine() +
                            "case\nUnable to create case: it lies inside the template tree "
                            "case\nrun2\n");
  EXPECT_EQ(ReadFile(dir / "case/INCAR"), "encut = E\n"s);
  EXPECT_EQ(ReadFile(dir / "run2/INCAR"), "encut = 500\n"s);
}

}  // namespace
}  // namespace seriesgen::testing
