// What keeps a series whole when the world around a run moves: a template changed between two
// files, other runs writing into the same directory, output names that lead to an output written
// earlier, a signal that comes right after a name was written, and names that must reach standard
// output before the run waits. Each is provoked for real on the built tool.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/ptrace.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tool_runner.h"

namespace seriesgen::testing {
namespace {

using namespace std::string_literals;

// The copy of text that the tool must write: on every line the first occurrence of placeholder
// replaced by value.
std::string ReplaceFirstPerLine(const std::string& text, const std::string& placeholder,
                                const std::string& value) {
  std::string result;
  for (size_t start = 0; start < text.size();) {
    const size_t feed = text.find('\n', start);
    const size_t end = feed == std::string::npos ? text.size() : feed + 1;
    const std::string line = text.substr(start, end - start);
    const size_t at = line.find(placeholder);
    result += at == std::string::npos
                  ? line
                  : line.substr(0, at) + value + line.substr(at + placeholder.size());
    start = end;
  }
  return result;
}

std::string Names(const std::string& prefix, int count) {
  std::string names;
  for (int i = 1; i <= count; ++i) names += FileName(prefix, i) + "\n";
  return names;
}

std::string FirstLine(const std::optional<std::string>& text) {
  if (!text) return "(no file)";
  return text->substr(0, text->find('\n'));
}

// Reads a pipe until what was read holds until, or without it to the pipe's end; either way at
// most until five seconds pass without a byte.
std::string ReadPipe(int pipe, const std::string& until = "") {
  std::string seen;
  pollfd ready = {pipe, POLLIN, 0};
  char chunk[256];
  while ((until.empty() || seen.find(until) == std::string::npos) && poll(&ready, 1, 5000) == 1) {
    const ssize_t count = read(pipe, chunk, sizeof chunk);
    if (count <= 0) break;
    seen.append(chunk, count);
  }
  return seen;
}

// A run whose table is a FIFO that the test feeds, so that the run waits where the test wants.
struct HeldRun {
  HeldRun(const std::string& dir, const std::string& table, const std::vector<std::string>& argv,
          const RunOptions& options = {})
      : table_made(mkfifo(table.c_str(), 0644) == 0),
        tool(dir, argv, options),
        table_fd(open(table.c_str(), O_WRONLY | O_CLOEXEC)) {}
  ~HeldRun() { EndTable(); }
  void Send(const std::string& text) {
    ASSERT_EQ(write(table_fd, text.data(), text.size()), ssize_t(text.size()));
  }
  void EndTable() {
    if (table_fd >= 0) close(table_fd);
    table_fd = -1;
  }
  bool table_made;
  ToolProcess tool;
  int table_fd;
};

// ---------------------------------------------------------------------------------------------
// A template changed between two files.

// How the template's first line is changed, at the same size, while the run waits between its
// first and its second file.
enum class Change {
  kThroughASharedMapping,  // a page that was dirty before the run began: no time moves
  kInPlaceTimeSetBack,     // pwrite, then the time of the write set back with futimens
  kRewrittenWhole,         // a new content of the same size through open(O_TRUNC)
};

// The template's first page, mapped for writing and dirtied with the byte it holds, so that a
// later write through the mapping moves no time stamp of the file.
char* MapDirtied(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  void* view = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (view == MAP_FAILED) return nullptr;
  volatile char* const page = static_cast<char*>(view);
  page[0] = page[0];
  return static_cast<char*>(view);
}

void ChangeTemplate(Change change, const std::string& path, const std::string& changed,
                    char* mapping) {
  const std::string first_line = changed.substr(0, changed.find('\n'));
  switch (change) {
    case Change::kThroughASharedMapping:
      std::memcpy(mapping, first_line.data(), first_line.size());
      return;
    case Change::kInPlaceTimeSetBack: {
      struct stat before;
      ASSERT_EQ(stat(path.c_str(), &before), 0);
      const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(pwrite(fd, first_line.data(), first_line.size(), 0), ssize_t(first_line.size()));
      const timespec times[2] = {AccessTime(before), ModificationTime(before)};
      ASSERT_EQ(futimens(fd, times), 0);
      close(fd);
      return;
    }
    case Change::kRewrittenWhole: {
      const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      for (std::string_view rest = changed; !rest.empty();) {
        const ssize_t count = write(fd, rest.data(), rest.size());
        ASSERT_GT(count, 0);
        rest.remove_prefix(count);
      }
      close(fd);
      return;
    }
  }
}

TEST(TemplateChange, EveryFileIsACopyOfOneStateOfTheTemplate) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  struct Method {
    Change change;
    const char* what;
  };
  const Method methods[] = {
      {Change::kThroughASharedMapping, "through a shared mapping"},
      {Change::kInPlaceTimeSetBack, "in place, its time set back"},
      {Change::kRewrittenWhole, "rewritten whole"},
  };
  // Past the tool's 128 KiB reading buffer, within the 6 MiB it holds whole, and past that.
  for (size_t size : {size_t{200} << 10, size_t{3} << 20, size_t{15} << 19}) {
    std::string before = "size XX of YY\n";
    for (int i = 0; before.size() < size; ++i) {
      before += "padding line " + std::to_string(i) + " holds XX and some more text\n";
    }
    const std::string after = "XX size of YY\n" + before.substr(before.find('\n') + 1);
    for (const Method& method : methods) {
      const std::string what = std::string(method.what) + ", " + std::to_string(size) + " bytes";
      ScratchDir dir;
      WriteFile(dir / "DECK.dat", before);
      WriteFile(dir / "LIST", "111\n222\n333\n");
      // The second output is a FIFO: the run waits there until the test reads it.
      ASSERT_EQ(mkfifo((dir / "DECK002.dat").c_str(), 0644), 0);
      const bool mapped = method.change == Change::kThroughASharedMapping;
      char* const mapping = mapped ? MapDirtied(dir / "DECK.dat") : nullptr;
      ASSERT_EQ(mapped, mapping != nullptr);
      ToolProcess tool(dir.path(), {"seriesgen", "DECK", "XX", "LIST"});
      const std::string first = ReplaceFirstPerLine(before, "XX", "111");
      // Not an assertion: the test goes on and reads the FIFO, which lets a waiting run end.
      EXPECT_TRUE(WaitUntil([&] {
        struct stat st;
        return stat((dir / "DECK001.dat").c_str(), &st) == 0 &&
               size_t(st.st_size) == first.size() && ReadFile(dir / "DECK001.dat") == first &&
               CapturedOut(dir.path()).find("DECK002.dat\n") != std::string::npos;
      })) << what;
      ChangeTemplate(method.change, dir / "DECK.dat", after, mapping);
      const std::optional<std::string> second = ReadFifoOutput(dir / "DECK002.dat");
      const RunResult run = tool.Wait();
      if (mapping != nullptr) munmap(mapping, 4096);

      auto copy_of_one_state = [&](const std::optional<std::string>& content, const char* value) {
        return content && (*content == ReplaceFirstPerLine(before, "XX", value) ||
                           *content == ReplaceFirstPerLine(after, "XX", value));
      };
      auto stopped_at = [&](int number) {
        return run.exit_code == 1 &&
               run.out == CreditLine() + Names("DECK", number) +
                              "Unable to read Base DECK.dat: it changed while it was read\n";
      };
      EXPECT_TRUE(ReadFile(dir / "DECK001.dat") == first) << what;
      EXPECT_TRUE(copy_of_one_state(second, "222") || stopped_at(2))
          << what << ": file 2 starts \"" << FirstLine(second) << "\", exit " << run.exit_code
          << ", output:\n"
          << run.out;
      const std::optional<std::string> third = ReadFile(dir / "DECK003.dat");
      if (stopped_at(2) || stopped_at(3)) {
        EXPECT_EQ(third, std::nullopt) << what;
      } else {
        EXPECT_TRUE(copy_of_one_state(third, "333"))
            << what << ": file 3 starts \"" << FirstLine(third) << "\"";
        EXPECT_EQ(run.exit_code, 0) << what;
        EXPECT_EQ(run.out, CreditLine() + Names("DECK", 3)) << what;
      }
    }
  }
}

// A template read again for each file is taken as it is when that file starts: times that moved
// between two files, with the content as it was, are no change during either.
TEST(TemplateChange, ATouchBetweenTwoFilesIsNoChange) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  for (size_t size : {size_t{200} << 10, size_t{15} << 19}) {
    std::string base;
    while (base.size() < size) base += "a line of the template, XX in it, and padding\n";
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", base);
    WriteFile(dir / "LIST", "1\n2\n3\n");
    ASSERT_EQ(mkfifo((dir / "DECK002.dat").c_str(), 0644), 0);
    ToolProcess tool(dir.path(), {"seriesgen", "DECK", "XX", "LIST"});
    EXPECT_TRUE(WaitUntil([&] {
      return CapturedOut(dir.path()).find("DECK002.dat\n") != std::string::npos;
    })) << size;
    const timespec times[2] = {{1, 0}, {1, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "DECK.dat").c_str(), times, 0), 0);
    const std::optional<std::string> second = ReadFifoOutput(dir / "DECK002.dat");
    const RunResult run = tool.Wait();
    EXPECT_EQ(run.exit_code, 0) << size << ": " << run.out;
    EXPECT_EQ(second, ReplaceFirstPerLine(base, "XX", "2")) << size;
    EXPECT_EQ(ReadFile(dir / "DECK003.dat"), ReplaceFirstPerLine(base, "XX", "3")) << size;
  }
}

// Under -C a deck that differs is compared with one copy of the template and written from
// another. A template read again for each pass may change in between: the deck must still be a
// copy of one state of it, not the start of one and the rest of the other. The template is
// changed while the run is held at the cut of the deck.
TEST(TemplateChange, ADeckComparedAndThenWrittenIsACopyOfOneState) {
  if (UnderWine()) GTEST_SKIP() << kWineSignal;
#ifndef __linux__
  GTEST_SKIP() << "holding the tool at one system call needs Linux's ptrace";
#else
  // Within the 6 MiB that the tool holds whole, and past that.
  for (size_t size : {size_t{3} << 20, size_t{15} << 19}) {
    std::string before = "size XX of YY\n";
    for (int i = 0; before.size() < size; ++i) {
      before += "padding line " + std::to_string(i) + " holds no placeholder\n";
    }
    const std::string after = "XX size of YY\n" + before.substr(before.find('\n') + 1);
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", before);
    WriteFile(dir / "LIST", "2\n");
    WriteFile(dir / "DECK001.dat", ReplaceFirstPerLine(before, "XX", "1"));
    bool changed = false;
    const TracedRun traced = TraceTool(
        dir.path(), {"-C", "DECK", "XX", "LIST"}, dir / "out.txt", dir / "err.txt",
        [&](pid_t, const __ptrace_syscall_info& info) {
          if (changed || info.op != PTRACE_SYSCALL_INFO_ENTRY || info.entry.nr != SYS_ftruncate) {
            return;
          }
          const int fd = open((dir / "DECK.dat").c_str(), O_WRONLY | O_CLOEXEC);
          changed = fd >= 0 && pwrite(fd, after.data(), 14, 0) == 14;
          if (fd >= 0) close(fd);
        });
    if (WhyNotTraced(traced) != nullptr) {
      GTEST_SKIP() << "holding the tool at its system calls needs ptrace";
    }
    ASSERT_TRUE(changed) << size << ": the deck was never cut";
    const std::optional<std::string> deck = ReadFile(dir / "DECK001.dat");
    const std::string out = ReadFile(dir / "out.txt").value_or("");
    const bool stopped =
        WIFEXITED(traced.status) && WEXITSTATUS(traced.status) == 1 &&
        out == CreditLine() +
                   "DECK001.dat\nUnable to read Base DECK.dat: it changed while it "
                   "was read\n";
    if (stopped) {
      EXPECT_EQ(deck, std::nullopt) << size;
    } else {
      EXPECT_TRUE(WIFEXITED(traced.status) && WEXITSTATUS(traced.status) == 0)
          << size << ": " << out;
      EXPECT_TRUE(deck == ReplaceFirstPerLine(before, "XX", "2") ||
                  deck == ReplaceFirstPerLine(after, "XX", "2"))
          << size << ": the deck starts \"" << FirstLine(deck) << "\"";
    }
  }
#endif
}

// ---------------------------------------------------------------------------------------------
// Runs that write into one directory.

// How a run that comes second names the directory that the first one writes into, root/out.
enum class Naming {
  kOption,           // -o root/out
  kOptionWithSlash,  // -o root/out/
  kLink,             // -o link, a symbolic link in its own directory that leads to root/out
  kTemplateInside,   // no -o: its template is root/out/DECK.dat, saved (anew) by a rename
};

struct Later {
  char letter;  // its template holds "<letter>=XX", its table "<letter>1", "<letter>2"
  Naming naming;
};

TEST(OutputDirectoryLock, RunsIntoOneDirectoryGoOneAfterTheOther) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  struct Case {
    const char* what;
    bool first_inside;  // the first run's template is root/out/DECK.dat, written beside it
    std::vector<Later> later;
  };
  const Case cases[] = {
      {"another template, the same -o", false, {{'b', Naming::kOption}}},
      {"the directory reached through a link", false, {{'b', Naming::kLink}}},
      {"a template inside the directory, without -o", false, {{'b', Naming::kTemplateInside}}},
      {"the template saved anew by a rename while the first run goes on",
       true,
       {{'b', Naming::kTemplateInside}}},
      {"three runs", false, {{'b', Naming::kOption}, {'c', Naming::kOptionWithSlash}}},
  };
  for (const Case& c : cases) {
    ScratchDir root;
    const std::string out = root / "out";
    mkdir(out.c_str(), 0755);
    mkdir((root / "a").c_str(), 0755);
    const std::string first_base = c.first_inside ? out + "/DECK" : root / "a/DECK";
    WriteFile(first_base + ".dat", "a=XX\n");
    ScratchDir first_dir;
    std::vector<std::string> first_argv = {"seriesgen", first_base, "XX", root / "LA"};
    if (!c.first_inside) first_argv.insert(first_argv.begin() + 1, {"-o", out});
    HeldRun first(first_dir.path(), root / "LA", first_argv);
    ASSERT_TRUE(first.table_made);
    first.Send("a1\n");
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(out + "/DECK001.dat") == "a=a1\n"; })) << c.what;

    struct Started {
      char letter;
      std::string directory;  // as the run names it
      ScratchDir dir;         // holds its captured output
      std::unique_ptr<ToolProcess> tool;
    };
    std::vector<std::unique_ptr<Started>> later;
    for (const Later& l : c.later) {
      auto run = std::make_unique<Started>();
      run->letter = l.letter;
      const std::string letter(1, l.letter);
      const std::string table = root / ("L" + letter);
      WriteFile(table, letter + "1\n" + letter + "2\n");
      std::string base = root / (letter + "/DECK");
      std::vector<std::string> argv = {"seriesgen"};
      switch (l.naming) {
        case Naming::kOption:
          run->directory = out;
          break;
        case Naming::kOptionWithSlash:
          run->directory = out + "/";
          break;
        case Naming::kLink:
          run->directory = "link";
          ASSERT_EQ(symlink(out.c_str(), (run->dir / "link").c_str()), 0);
          break;
        case Naming::kTemplateInside:
          run->directory = out;
          base = out + "/DECK";
          WriteFile(base + ".dat.new", letter + "=XX\n");
          ASSERT_EQ(rename((base + ".dat.new").c_str(), (base + ".dat").c_str()), 0);
          break;
      }
      if (l.naming != Naming::kTemplateInside) {
        mkdir((root / letter).c_str(), 0755);
        WriteFile(base + ".dat", letter + "=XX\n");
        argv.insert(argv.end(), {"-o", run->directory});
      }
      argv.insert(argv.end(), {base, "XX", table});
      run->tool = std::make_unique<ToolProcess>(run->dir.path(), argv);
      later.push_back(std::move(run));
    }
    const std::string waiting = "seriesgen: waiting for another run that writes into ";
    for (const auto& run : later) {
      // A run that does not wait is soon done, and its names are out.
      EXPECT_TRUE(WaitUntil([&] {
        return !CapturedErr(run->dir.path()).empty() ||
               CapturedOut(run->dir.path()).find("DECK0") != std::string::npos;
      }));
      EXPECT_EQ(CapturedErr(run->dir.path()), waiting + run->directory + " to end\n")
          << c.what << ", run " << run->letter;
    }
    // While the others wait, the first run's files are as it wrote them.
    std::vector<std::string> expected_names = {"DECK001.dat"};
    if (std::filesystem::exists(out + "/DECK.dat")) {
      expected_names.insert(expected_names.begin(), "DECK.dat");
    }
    EXPECT_EQ(ListDir(out), expected_names) << c.what;
    EXPECT_EQ(ReadFile(out + "/DECK001.dat"), "a=a1\n"s) << c.what;

    first.Send("a2\n");
    first.EndTable();
    EXPECT_EQ(first.tool.Wait().exit_code, 0) << c.what;
    for (const auto& run : later) {
      const RunResult result = run->tool->Wait();
      EXPECT_EQ(result.exit_code, 0) << c.what << ", run " << run->letter;
      EXPECT_EQ(result.err, waiting + run->directory + " to end\n")
          << c.what << ", run " << run->letter;
    }
    // The files are wholly those of the run that came last.
    const std::string one = ReadFile(out + "/DECK001.dat").value_or("");
    const std::string last = one.substr(0, 1);
    bool by_a_later_run = false;
    for (const auto& run : later) by_a_later_run |= last == std::string(1, run->letter);
    EXPECT_TRUE(by_a_later_run) << c.what << ": DECK001.dat holds " << one;
    EXPECT_EQ(one, last + "=" + last + "1\n") << c.what;
    EXPECT_EQ(ReadFile(out + "/DECK002.dat"), last + "=" + last + "2\n") << c.what;
    expected_names.push_back("DECK002.dat");
    EXPECT_EQ(ListDir(out), expected_names) << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// Output names that lead to an output of the same run.

enum class Link { kSymbolic, kHard, kSymbolicToASymbolic };

struct EarlierOutputCase {
  const char* what;
  std::string out_dir;  // given with -o, or empty
  Link link;
  int refused;  // the output whose name leads to output 1
};

void PrintTo(const EarlierOutputCase& c, std::ostream* os) { *os << c.what; }

class EarlierOutputLinks : public ::testing::TestWithParam<EarlierOutputCase> {};

TEST_P(EarlierOutputLinks, AnOutputNameThatLeadsToOneIsRefused) {
  const EarlierOutputCase& c = GetParam();
  if (UnderWine() && c.link != Link::kHard) GTEST_SKIP() << kWineLink;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LIST", "1\n2\n3\n");
  const std::string prefix = c.out_dir.empty() ? "" : c.out_dir + "/";
  if (!c.out_dir.empty()) mkdir((dir / c.out_dir).c_str(), 0755);
  auto name = [&](int number) { return FileName(prefix + "DECK", number); };
  const std::string refused = dir / name(c.refused);
  switch (c.link) {
    case Link::kSymbolic:
      ASSERT_EQ(symlink("DECK001.dat", refused.c_str()), 0);
      break;
    case Link::kHard:
      WriteFile(dir / name(1), "an earlier result\n");
      ASSERT_EQ(link((dir / name(1)).c_str(), refused.c_str()), 0);
      break;
    case Link::kSymbolicToASymbolic:
      mkdir((dir / "elsewhere").c_str(), 0755);
      ASSERT_EQ(symlink("elsewhere/x.dat", (dir / name(1)).c_str()), 0);
      ASSERT_EQ(symlink("DECK001.dat", refused.c_str()), 0);
      break;
  }
  std::vector<std::string> args = {"DECK", "XX", "LIST"};
  if (!c.out_dir.empty()) args.insert(args.begin(), {"-o", c.out_dir});
  const RunResult run = RunTool(dir.path(), args);
  std::string expected_out = CreditLine();
  for (int number = 1; number <= 3; ++number) {
    expected_out += name(number) + "\n";
    if (number == c.refused) {
      expected_out +=
          "Unable to create " + name(number) + ": it is " + name(1) + ", written by this run\n";
    }
  }
  EXPECT_EQ(run.exit_code, 1) << c.what;
  EXPECT_EQ(run.out, expected_out) << c.what;
  EXPECT_EQ(ReadFile(dir / name(1)), "v=1\n"s) << c.what;
  for (int number : {2, 3}) {
    if (number != c.refused) {
      EXPECT_EQ(ReadFile(dir / name(number)), "v=" + std::to_string(number) + "\n") << c.what;
    }
  }
  if (c.link == Link::kHard) {
    struct stat earlier, alias;
    ASSERT_EQ(stat((dir / name(1)).c_str(), &earlier), 0);
    ASSERT_EQ(stat(refused.c_str(), &alias), 0);
    EXPECT_EQ(earlier.st_ino, alias.st_ino) << c.what;
  } else {
    EXPECT_TRUE(IsSymlink(refused)) << c.what;
  }
  if (c.link == Link::kSymbolicToASymbolic) {
    EXPECT_TRUE(IsSymlink(dir / name(1))) << c.what;
    EXPECT_EQ(ReadFile(dir / "elsewhere/x.dat"), "v=1\n"s) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EarlierOutputs, EarlierOutputLinks,
    ::testing::Values(EarlierOutputCase{"a symbolic link", "", Link::kSymbolic, 2},
                      EarlierOutputCase{"a hard link", "", Link::kHard, 3},
                      EarlierOutputCase{"a symbolic link under -o", "out", Link::kSymbolic, 2},
                      EarlierOutputCase{"a hard link under -o", "out", Link::kHard, 3},
                      EarlierOutputCase{
                          "a symbolic link to the first output, itself a symbolic link", "",
                          Link::kSymbolicToASymbolic, 2}),
    [](const auto& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(*p) ? *p : '_';
      return name;
    });

// An earlier output that failed was removed, so a link to it leads nowhere: the later output is
// written through it, as the link asks, and is no earlier output.
TEST(EarlierOutputs, ALinkToOneThatFailedIsWrittenThrough) {
  if (UnderWine()) GTEST_SKIP() << kWineLimit;
  ScratchDir dir;
  const std::string padding(990, 'b');
  WriteFile(dir / "DECK.dat", padding + "XX\n");
  WriteFile(dir / "LIST", std::string(20, 'v') + "\n2\n");
  ASSERT_EQ(symlink("DECK001.dat", (dir / "DECK002.dat").c_str()), 0);
  RunOptions options;
  options.file_size_limit = 1000;
  const RunResult run = RunTool(dir.path(), {"DECK", "XX", "LIST"}, options);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, CreditLine() +
                         "DECK001.dat\nUnable to write DECK001.dat: File too large\nDECK002.dat\n");
  EXPECT_TRUE(IsSymlink(dir / "DECK002.dat"));
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"), padding + "2\n");
}

// A link from an earlier output's name to a later output's: the earlier is written through it,
// and the later, which is then that same file, is refused, so that the earlier keeps its
// content and the manifest says what each file holds.
TEST(EarlierOutputs, ALaterOutputThatAnEarlierOneWasWrittenThroughIsRefused) {
  if (UnderWine()) GTEST_SKIP() << kWineLink;
  for (const bool compare : {false, true}) {
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", "v=XX\n");
    WriteFile(dir / "LIST", "1\n2\n3\n");
    ASSERT_EQ(symlink("DECK003.dat", (dir / "DECK001.dat").c_str()), 0);
    std::vector<std::string> args = {"-m", "M.csv", "DECK", "XX", "LIST"};
    if (compare) args.insert(args.begin(), "-C");
    const RunResult run = RunTool(dir.path(), args);
    EXPECT_EQ(run.exit_code, 1) << compare;
    EXPECT_EQ(run.out, CreditLine() +
                           "DECK001.dat\nDECK002.dat\nDECK003.dat\nUnable to create "
                           "DECK003.dat: it is DECK001.dat, written by this run\n")
        << compare;
    EXPECT_EQ(ReadFile(dir / "DECK003.dat"), "v=1\n"s) << compare;
    EXPECT_EQ(ReadFile(dir / "M.csv"), "number,file,XX\n1,DECK001.dat,1\n2,DECK002.dat,2\n"s)
        << compare;
  }
}

// ---------------------------------------------------------------------------------------------
// A signal right after standard output was written.

#ifdef __linux__
// Whether the size bytes that the tracee writes from address hold text.
bool TraceeBytesHold(pid_t pid, uint64_t address, uint64_t size, const std::string& text) {
  std::string data(std::min<uint64_t>(size, 4096), '\0');
  iovec local = {data.data(), data.size()};
  iovec remote = {reinterpret_cast<void*>(address), data.size()};
  const ssize_t count = process_vm_readv(pid, &local, 1, &remote, 1, 0);
  return count > 0 && data.substr(0, count).find(text) != std::string::npos;
}

#endif

TEST(Interruption, ANameWrittenRightBeforeTheSignalIsNotWrittenAgain) {
  if (UnderWine()) GTEST_SKIP() << kWineSignal;
#ifndef __linux__
  GTEST_SKIP() << "holding the tool at the end of one system call needs Linux's ptrace";
#else
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  ASSERT_EQ(mkfifo((dir / "LIST").c_str(), 0644), 0);
  const std::string out_path = dir / "out.txt";
  const std::string err_path = dir / "err.txt";

  // The table's first value comes at once; the rest is held until the run has ended, so that
  // after its first file the tool flushes its names and waits.
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  std::thread feeder([&] {
    const int fd = open((dir / "LIST").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (write(fd, "1\n", 2) == 2) {
      char ignored;
      while (read(release[0], &ignored, 1) > 0) {
      }
    }
    close(fd);
  });

  // At the end of the write(2) to standard output that holds the first file's name, SIGTERM is
  // sent.
  bool in_name_write = false;
  bool signalled = false;
  const TracedRun traced =
      TraceTool(dir.path(), {"DECK", "XX", "LIST"}, out_path, err_path,
                [&](pid_t pid, const __ptrace_syscall_info& info) {
                  if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                    in_name_write =
                        info.entry.nr == SYS_write && info.entry.args[0] == 1 &&
                        TraceeBytesHold(pid, info.entry.args[1], info.entry.args[2], "DECK001.dat");
                  } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && in_name_write && !signalled) {
                    kill(pid, SIGTERM);
                    signalled = true;
                  }
                });
  // Ends the feeder, also one still waiting for the tool to open the table.
  close(release[1]);
  const int reader = open((dir / "LIST").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  feeder.join();
  if (reader >= 0) close(reader);
  close(release[0]);
  if (const char* why = WhyNotTraced(traced)) GTEST_SKIP() << why;

  EXPECT_NE(traced.outcome, TracedRun::Outcome::kTimedOut) << "the run was killed after 20 seconds";
  ASSERT_TRUE(signalled) << "the tool never wrote DECK001.dat to standard output";
  EXPECT_TRUE(WIFSIGNALED(traced.status) && WTERMSIG(traced.status) == SIGTERM)
      << "status " << traced.status;
  EXPECT_EQ(ReadFile(out_path), CreditLine() + "DECK001.dat\n");
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"), "v=1\n"s);
#endif
}

// A signal right at the end of a deck's close: the deck is whole, and the manifest of the
// interrupted run lists it.
TEST(Interruption, ADeckWholeWhenTheSignalComesIsInTheManifest) {
  if (UnderWine()) GTEST_SKIP() << kWineSignal;
#ifndef __linux__
  GTEST_SKIP() << "holding the tool at the end of one system call needs Linux's ptrace";
#else
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LIST", "1\n2\n");
  bool in_deck_close = false;
  bool signalled = false;
  const TracedRun traced =
      TraceTool(dir.path(), {"-m", "M.csv", "DECK", "XX", "LIST"}, dir / "out.txt", dir / "err.txt",
                [&](pid_t pid, const __ptrace_syscall_info& info) {
                  if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                    in_deck_close = false;
                    if (info.entry.nr != SYS_close) return;
                    const std::string fd_link = "/proc/" + std::to_string(pid) + "/fd/" +
                                                std::to_string(info.entry.args[0]);
                    char target[4096];
                    const ssize_t size = readlink(fd_link.c_str(), target, sizeof target);
                    in_deck_close = size > 0 && std::string(target, size).ends_with("/DECK001.dat");
                  } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && in_deck_close && !signalled) {
                    kill(pid, SIGTERM);
                    signalled = true;
                  }
                });
  if (const char* why = WhyNotTraced(traced)) GTEST_SKIP() << why;
  ASSERT_TRUE(signalled) << "the tool never closed DECK001.dat";
  EXPECT_TRUE(WIFSIGNALED(traced.status) && WTERMSIG(traced.status) == SIGTERM)
      << "status " << traced.status;
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"), "v=1\n"s);
  EXPECT_EQ(ReadFile(dir / "M.csv"), "number,file,XX\n1,DECK001.dat,1\n"s);
#endif
}

// With a pattern the lock is on the directory it fixes, made for it: a run into that directory,
// into one inside it or around it, however it is spelled, waits; a run beside it does not.
TEST(PatternLock, RunsInsideOrAroundTheFixedDirectoryWaitAndRunsBesideItDoNot) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  ScratchDir root;
  WriteFile(root / "DECK.dat", "v=XX\n");
  WriteFile(root / "LIST", "x\n");
  ASSERT_EQ(symlink("runs", (root / "link").c_str()), 0);
  HeldRun first(root.path(), root / "HELD",
                {"seriesgen", "-p", "runs/{#}/in", "DECK", "XX", "HELD"});
  ASSERT_TRUE(first.table_made);
  first.Send("a\n");
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(root / "runs/001/in") == "v=a\n"; }));
  // Each later run has a directory of its own, where its output is captured.
  const struct {
    std::vector<std::string> args;
    std::string waits_for;  // empty for none
  } later[] = {
      {{"-o", root.path(), "-p", "runs/sub/{#}"}, "a directory above " + root / "runs/sub"},
      {{"-o", root / "runs", "-p", "{#}.b"}, root / "runs"},
      {{"-o", root.path(), "-p", "link/x{#}"}, root / "link"},
      {{"-o", root.path(), "-p", "{#}.c"}, root.path()},
      {{"-o", root.path(), "-p", "other/{#}"}, ""},
  };
  std::vector<std::unique_ptr<ScratchDir>> dirs;
  std::vector<std::unique_ptr<ToolProcess>> runs;
  for (const auto& run : later) {
    std::vector<std::string> argv = {"seriesgen"};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    argv.insert(argv.end(), {root / "DECK", "XX", root / "LIST"});
    dirs.push_back(std::make_unique<ScratchDir>());
    runs.push_back(std::make_unique<ToolProcess>(dirs.back()->path(), argv));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    if (later[i].waits_for.empty()) {
      EXPECT_EQ(runs[i]->Wait().exit_code, 0);
    }
  }
  EXPECT_TRUE(std::filesystem::exists(root / "other/001"));
  // The others wait while the first runs.
  for (size_t i = 0; i < runs.size(); ++i) {
    if (later[i].waits_for.empty()) continue;
    EXPECT_TRUE(WaitUntil([&] { return !CapturedErr(dirs[i]->path()).empty(); }));
  }
  for (const std::string written : {"runs/sub/001", "runs/001.b", "runs/x001", "001.c"}) {
    EXPECT_FALSE(std::filesystem::exists(root / written)) << written;
  }
  first.EndTable();
  EXPECT_EQ(first.tool.Wait().exit_code, 0);
  for (size_t i = 0; i < runs.size(); ++i) {
    if (later[i].waits_for.empty()) continue;
    const RunResult result = runs[i]->Wait();
    EXPECT_EQ(result.exit_code, 0) << later[i].waits_for;
    EXPECT_EQ(result.err, "seriesgen: waiting for another run that writes into " +
                              later[i].waits_for + " to end\n");
  }
  EXPECT_EQ(ReadFile(root / "runs/sub/001"), "v=x\n"s);
  EXPECT_EQ(ReadFile(root / "runs/x001"), "v=x\n"s);
}

// A run interrupted while it waits for the lock on the directory its pattern fixes leaves no
// directory that it made for it.
TEST(PatternLock, ARunInterruptedWhileItWaitsLeavesNoDirectoryOfItsOwn) {
  if (UnderWine()) GTEST_SKIP() << kWineSignal;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LIST", "1\n");
  ASSERT_EQ(mkdir((dir / "runs").c_str(), 0755), 0);
  const int held = open((dir / "runs").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ToolProcess tool(dir.path(), {"seriesgen", "-p", "runs/new/deep/{#}", "DECK", "XX", "LIST"});
  EXPECT_TRUE(WaitUntil([&] { return !CapturedErr(dir.path()).empty(); }));
  kill(tool.pid(), SIGTERM);
  EXPECT_EQ(tool.Wait().signal, SIGTERM);
  close(held);
  EXPECT_EQ(ListDir(dir / "runs"), std::vector<std::string>{});
}

// Selections of one series (the tasks of a job array) take the directory's lock shared: while
// one is held in the middle of its rows, another runs through without waiting and a whole run
// waits for it; while a whole run is held, a selection waits.
TEST(SelectionLock, SelectionsShareTheSeriesAndAWholeRunWaitsForThem) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  for (const bool whole_held : {false, true}) {
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", "v=XX\n");
    WriteFile(dir / "LIST", "a\nb\nc\nd\n");
    std::vector<std::string> held_argv = {"seriesgen", "-p", "runs/{#}", "DECK", "XX", "HELD"};
    if (!whole_held) held_argv.insert(held_argv.begin() + 1, {"--shard", "1/2"});
    HeldRun held(dir.path(), dir / "HELD", held_argv);
    ASSERT_TRUE(held.table_made);
    held.Send("a\n");
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(dir / "runs/001") == "v=a\n"; }));
    const auto start = [&](const ScratchDir& at, std::vector<std::string> selection) {
      std::vector<std::string> argv = {"seriesgen"};
      argv.insert(argv.end(), selection.begin(), selection.end());
      argv.insert(argv.end(), {"-p", dir / "runs/{#}", dir / "DECK", "XX", dir / "LIST"});
      return std::make_unique<ToolProcess>(at.path(), argv);
    };
    const std::string waiting =
        "seriesgen: waiting for another run that writes into " + dir / "runs" + " to end\n";
    ScratchDir selection_dir;
    std::unique_ptr<ToolProcess> selection = start(selection_dir, {"--shard", "2/2"});
    ScratchDir whole_dir;
    std::unique_ptr<ToolProcess> whole;
    if (whole_held) {
      EXPECT_TRUE(WaitUntil([&] { return CapturedErr(selection_dir.path()) == waiting; }));
      EXPECT_FALSE(ReadFile(dir / "runs/002").has_value());
    } else {
      const RunResult result = selection->Wait();
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(ReadFile(dir / "runs/004"), "v=d\n"s);
      whole = start(whole_dir, {});
      EXPECT_TRUE(WaitUntil([&] { return CapturedErr(whole_dir.path()) == waiting; }));
    }
    held.Send("b\nc\n");
    held.EndTable();
    EXPECT_EQ(held.tool.Wait().exit_code, 0);
    EXPECT_EQ((whole_held ? selection : whole)->Wait().exit_code, 0);
    EXPECT_EQ(ReadFile(dir / "runs/002"), "v=b\n"s);
  }
}

// ---------------------------------------------------------------------------------------------
// The manifest, shared by runs and cut short.

// Two runs that write into different directories but share one manifest run one after the
// other, and the manifest is the second one's alone.
TEST(ManifestLock, RunsThatShareAManifestGoOneAfterTheOther) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  ScratchDir root;
  for (const char* sub : {"a", "b"}) mkdir((root / sub).c_str(), 0755);
  WriteFile(root / "a/DECK.dat", "a=XX\n");
  WriteFile(root / "b/DECK.dat", "b=XX\n");
  WriteFile(root / "LB", "b1\n");
  ScratchDir first_dir;
  HeldRun first(first_dir.path(), root / "LA",
                {"seriesgen", "-m", root / "M.csv", root / "a/DECK", "XX", root / "LA"});
  ASSERT_TRUE(first.table_made);
  first.Send("a1\n");
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(root / "a/DECK001.dat") == "a=a1\n"; }));
  // The second run names the manifest otherwise, through a link.
  ASSERT_EQ(symlink("M.csv", (root / "M-link.csv").c_str()), 0);
  ScratchDir second_dir;
  ToolProcess second(second_dir.path(),
                     {"seriesgen", "-m", root / "M-link.csv", root / "b/DECK", "XX", root / "LB"});
  const std::string waiting = "seriesgen: waiting for another run that writes the manifest " +
                              root / "M-link.csv" + " to end\n";
  EXPECT_TRUE(WaitUntil([&] { return CapturedErr(second_dir.path()) == waiting; }))
      << CapturedErr(second_dir.path());
  EXPECT_FALSE(ReadFile(root / "b/DECK001.dat").has_value());
  first.Send("a2\n");
  first.EndTable();
  EXPECT_EQ(first.tool.Wait().exit_code, 0);
  const RunResult later = second.Wait();
  EXPECT_EQ(later.exit_code, 0);
  EXPECT_EQ(later.err, waiting);
  EXPECT_EQ(ReadFile(root / "M.csv"), "number,file,XX\n1," + root / "b/DECK001.dat" + ",b1\n");
}

// A run stopped for good (a job's time limit) while it writes a manifest that differs from the
// old one under -C leaves the rows up to that moment, never new rows followed by old ones.
TEST(ManifestCompare, AChangedManifestIsCutBeforeItIsWritten) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "M.csv", "number,file,XX\n1,DECK001.dat,1\n2,DECK002.dat,2\n3,DECK003.dat,3\n");
  HeldRun run(dir.path(), dir / "LIST", {"seriesgen", "-C", "-m", "M.csv", "DECK", "XX", "LIST"});
  ASSERT_TRUE(run.table_made);
  run.Send("1\n20\n");
  // The run writes what it holds before it waits for more of the table.
  const std::string expected = "number,file,XX\n1,DECK001.dat,1\n2,DECK002.dat,20\n";
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(dir / "M.csv") == expected; }))
      << ReadFile(dir / "M.csv").value_or("");
  kill(run.tool.pid(), SIGKILL);
  EXPECT_EQ(run.tool.Wait().signal, SIGKILL);
  EXPECT_EQ(ReadFile(dir / "M.csv"), expected);
}

#ifdef __linux__
// The path that a system call of the tracee that changes a file works on, made absolute with dir,
// or empty for any other call.
std::string PathChanged(pid_t pid, const __ptrace_syscall_info& info, const std::string& dir) {
  const uint64_t nr = info.entry.nr;
  if (nr == SYS_unlink || nr == SYS_unlinkat) {
    char text[4096] = {};
    iovec local = {text, sizeof text - 1};
    iovec remote = {reinterpret_cast<void*>(info.entry.args[nr == SYS_unlink ? 0 : 1]),
                    sizeof text - 1};
    if (process_vm_readv(pid, &local, 1, &remote, 1, 0) <= 0) return "";
    const std::string path = text;
    return path.starts_with('/') ? path : dir + "/" + path;
  }
  if (nr != SYS_write && nr != SYS_writev && nr != SYS_pwrite64 && nr != SYS_ftruncate) return "";
  const std::string fd_link =
      "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(info.entry.args[0]);
  char target[4096];
  const ssize_t size = readlink(fd_link.c_str(), target, sizeof target);
  return size > 0 ? std::string(target, size) : "";
}
#endif

// A run under -C killed (SIGKILL) right after the first system call that changes an output: the
// manifest it leaves lists no row of an output that may no longer hold what the row describes,
// whether the row's values changed or only the template did, of a deck or of a tree's row, also
// where a row's file is replaced by a link or its link by a file, or a row that fails loses its
// files.
TEST(ManifestCompare, NoOldRowOfAChangedOutputOutlivesItsChange) {
  if (UnderWine()) GTEST_SKIP() << kWineSignal;
#ifndef __linux__
  GTEST_SKIP() << "holding the tool at one system call needs Linux's ptrace";
#else
  struct Case {
    const char* what;
    bool tree;
    const char* table;          // of the second run; the first one's is 1, 2, 3
    const char* prefix;         // of the template's line in the second run; "v=" in the first
    const char* changed;        // what the output changed first starts with, in the run's directory
    const char* manifest_left;  // after the kill
    std::function<void(const ScratchDir&)> between = nullptr;  // done to the outputs
  };
  const Case cases[] = {
      {"a value changed", false, "1\n20\n3\n", "v=", "DECK002.dat",
       "number,file,XX\n1,DECK001.dat,1\n"},
      {"the template changed", false, "1\n2\n3\n", "w=", "DECK001.dat", "number,file,XX\n"},
      {"a value of a tree changed", true, "1\n20\n3\n", "v=", "r/002/a",
       "number,file,XX\n1,r/001,1\n"},
      {"a file of a row where the tree has a link", true, "1\n2\n3\n", "v=", "r/002/l",
       "number,file,XX\n1,r/001,1\n",
       [](const ScratchDir& dir) {
         ASSERT_EQ(unlink((dir / "r/002/l").c_str()), 0);
         WriteFile(dir / "r/002/l", "x");
       }},
      {"a link of a row where the tree has a file", true, "1\n2\n3\n", "v=", "r/002/a",
       "number,file,XX\n1,r/001,1\n",
       [](const ScratchDir& dir) {
         ASSERT_EQ(unlink((dir / "r/002/a").c_str()), 0);
         ASSERT_EQ(symlink("b", (dir / "r/002/a").c_str()), 0);
       }},
      {"a row that fails", true, "1\n2\n3\n", "v=", "r/002/", "number,file,XX\n1,r/001,1\n",
       [](const ScratchDir& dir) {
         ASSERT_EQ(unlink((dir / "r/002/a").c_str()), 0);
         ASSERT_EQ(mkdir((dir / "r/002/a").c_str(), 0755), 0);
       }},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::vector<std::string> arguments =
        c.tree
            ? std::vector<std::string>{"-C", "-m", "M.csv", "-T", "-p", "r/{#}", "T", "XX", "LIST"}
            : std::vector<std::string>{"-C", "-m", "M.csv", "DECK", "XX", "LIST"};
    const auto write_template = [&](const std::string& prefix) {
      if (!c.tree) return WriteFile(dir / "DECK.dat", prefix + "XX\n");
      WriteFile(dir / "T/a", prefix + "XX\n");
      WriteFile(dir / "T/b", "b=XX\n");
    };
    ASSERT_EQ(mkdir((dir / "T").c_str(), 0755), 0);
    ASSERT_EQ(symlink("b", (dir / "T/l").c_str()), 0);
    write_template("v=");
    WriteFile(dir / "LIST", "1\n2\n3\n");
    ASSERT_EQ(RunTool(dir.path(), arguments).exit_code, 0) << c.what;
    write_template(c.prefix);
    WriteFile(dir / "LIST", c.table);
    if (c.between) c.between(dir);
    bool changing = false;
    std::string changed;
    const TracedRun traced =
        TraceTool(dir.path(), arguments, dir / "out.txt", dir / "err.txt",
                  [&](pid_t pid, const __ptrace_syscall_info& info) {
                    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                      const std::string path = PathChanged(pid, info, dir.path());
                      changing = path.ends_with(".dat") || path.find("/r/") != std::string::npos;
                      if (changing && changed.empty()) changed = path;
                    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && changing) {
                      kill(pid, SIGKILL);
                    }
                  });
    if (const char* why = WhyNotTraced(traced)) GTEST_SKIP() << why;
    EXPECT_TRUE(changed.starts_with(dir / c.changed)) << c.what << ": " << changed;
    EXPECT_TRUE(WIFSIGNALED(traced.status) && WTERMSIG(traced.status) == SIGKILL) << c.what;
    EXPECT_EQ(ReadFile(dir / "M.csv"), c.manifest_left) << c.what;
  }
#endif
}

// ---------------------------------------------------------------------------------------------
// Names that must be out before the run waits.

TEST(NamesBeforeAWait, TheNamesAreOutWhileTheTableWaitsInTheMiddleOfALine) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  HeldRun run(dir.path(), dir / "LA", {"seriesgen", "DECK", "XX", "LA"});
  ASSERT_TRUE(run.table_made);
  // One write, so that the tool reads the first value and the start of the second at once.
  run.Send("1\n2");
  EXPECT_TRUE(WaitUntil([&] { return CapturedOut(dir.path()) == CreditLine() + "DECK001.dat\n"; }))
      << CapturedOut(dir.path());
  run.Send("\n");
  run.EndTable();
  const RunResult result = run.tool.Wait();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, CreditLine() + "DECK001.dat\nDECK002.dat\n");
  EXPECT_EQ(ReadFile(dir / "DECK002.dat"), "v=2\n"s);
}

TEST(NamesBeforeAWait, TheNamesAreOutWhileAnOutputFifoWaitsForItsReader) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LIST", "1\n2\n");
  ASSERT_EQ(mkfifo((dir / "DECK002.dat").c_str(), 0644), 0);
  ToolProcess tool(dir.path(), {"seriesgen", "DECK", "XX", "LIST"}, StdoutTo(StdoutMode::kPipe));
  std::string seen = ReadPipe(tool.stdout_pipe(), "DECK001.dat\n");
  const std::string announced = CreditLine() + "DECK001.dat\n";
  EXPECT_TRUE(seen == announced || seen == announced + "DECK002.dat\n") << seen;
  EXPECT_EQ(ReadFifoOutput(dir / "DECK002.dat"), "v=2\n"s);
  seen += ReadPipe(tool.stdout_pipe());
  EXPECT_EQ(tool.Wait().exit_code, 0);
  EXPECT_EQ(seen, announced + "DECK002.dat\n");
}

// ---------------------------------------------------------------------------------------------
// The command line.

TEST(Options, AnEmptyOutputDirectoryIsAUsageError) {
  const std::vector<std::string> cases[] = {
      {"-o", ""},
      {"--output-dir="},
      {"--output-dir", ""},
  };
  for (const std::vector<std::string>& option : cases) {
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", "v=XX\n");
    WriteFile(dir / "LIST", "1\n");
    std::vector<std::string> args = option;
    args.insert(args.end(), {"DECK", "XX", "LIST"});
    const RunResult run = RunTool(dir.path(), args);
    EXPECT_EQ(run.exit_code, 2) << option[0];
    EXPECT_EQ(run.out,
              "seriesgen: invalid output directory '': it must not be empty\n"
              "Usage: seriesgen BaseName VariableName TableName\n"
              "Try 'seriesgen --help' for more information.\n")
        << option[0];
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"DECK.dat", "LIST"})) << option[0];
  }
}

}  // namespace
}  // namespace seriesgen::testing
