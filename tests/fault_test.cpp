// Faults provoked for real on the built tool: a full disk, a file size limit, broken standard
// output, unreadable inputs, interruption, and names the file system refuses. After each, every
// output file that exists must be whole and right, no partial file may be left, and the inputs
// must be unchanged.
#include <fcntl.h>
#include <signal.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tool_runner.h"

namespace seriesgen::testing {
namespace {

// Expects exactly these outputs (by number) to exist with exactly this content.
void ExpectOutputs(const std::string& dir, const std::string& base,
                   const std::map<int, std::string>& outputs,
                   const std::vector<std::string>& inputs) {
  std::vector<std::string> expected_names = inputs;
  for (const auto& [number, content] : outputs) {
    const std::string name = FileName(base, number);
    expected_names.push_back(name);
    EXPECT_EQ(ReadFile(dir + "/" + name), content) << name;
  }
  std::sort(expected_names.begin(), expected_names.end());
  EXPECT_EQ(ListDir(dir), expected_names);
}

// The fixtures below hold the placeholder at most once per line.
std::string ReplaceEach(const std::string& text, const std::string& from, const std::string& to) {
  std::string result;
  size_t start = 0;
  for (size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
    result.append(text, start, at - start).append(to);
  }
  return result.append(text, start);
}

TEST(Faults, FullDiskRemovesEachPartialFileAndGoesOn) {
  ScratchDir dir;
  const std::string disk = dir / "disk";
  SmallFileSystem fs(disk, "96k");
  if (!fs.mounted()) GTEST_SKIP() << "mounting a tmpfs needs Linux and root";
  // The template takes a third of the disk, so the second output fills it.
  std::string base;
  while (base.size() < 40 * 1024) base += "a line of the template, value XX, padded\n";
  const std::string table = "1\n2\n3\n";
  WriteFile(disk + "/DECK.dat", base);
  WriteFile(disk + "/LIST", table);
  const RunResult run = RunTool(disk, {"DECK", "XX", "LIST"});
  EXPECT_EQ(run.exit_code, 1);
  std::string expected_out = CreditLine() + "DECK001.dat\nDECK002.dat\n";
  expected_out += "Unable to write DECK002.dat: No space left on device\n";
  expected_out += "DECK003.dat\nUnable to write DECK003.dat: No space left on device\n";
  EXPECT_EQ(run.out, expected_out);
  ExpectOutputs(disk, "DECK", {{1, ReplaceEach(base, "XX", "1")}}, {"DECK.dat", "LIST"});
  EXPECT_EQ(ReadFile(disk + "/DECK.dat"), base);
  EXPECT_EQ(ReadFile(disk + "/LIST"), table);
}

TEST(Faults, FileSizeLimitFailsOneFileWithoutKillingTheRun) {
  if (UnderWine()) GTEST_SKIP() << kWineLimit;
  ScratchDir dir;
  const std::string base = std::string(990, 'b') + "XX\n";
  WriteFile(dir / "DECK.dat", base);
  WriteFile(dir / "LIST", "1\n" + std::string(20, 'v') + "\n2\n");
  RunOptions options;
  options.file_size_limit = 1000;
  const RunResult run = RunTool(dir.path(), {"DECK", "XX", "LIST"}, options);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, CreditLine() +
                         "DECK001.dat\nDECK002.dat\nUnable to write DECK002.dat: File too large\n"
                         "DECK003.dat\n");
  ExpectOutputs(dir.path(), "DECK",
                {{1, std::string(990, 'b') + "1\n"}, {3, std::string(990, 'b') + "2\n"}},
                {"DECK.dat", "LIST"});
}

struct BrokenStdoutCase {
  const char* what;
  StdoutMode mode;
  const char* reason;
};

void PrintTo(const BrokenStdoutCase& c, std::ostream* os) { *os << c.what; }

class BrokenStandardOutput : public ::testing::TestWithParam<BrokenStdoutCase> {};

TEST_P(BrokenStandardOutput, StillWritesTheWholeSeries) {
  const BrokenStdoutCase& c = GetParam();
  if (UnderWine() && c.mode == StdoutMode::kClosed) GTEST_SKIP() << kWineClosed;
  if (c.mode == StdoutMode::kDevFull && access("/dev/full", F_OK) != 0) {
    GTEST_SKIP() << "/dev/full is Linux's";
  }
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LIST", "1\n2\n3\n");
  const RunResult run = RunTool(dir.path(), {"DECK", "XX", "LIST"}, StdoutTo(c.mode));
  EXPECT_EQ(run.signal, 0) << c.reason;
  EXPECT_EQ(run.exit_code, 1) << c.reason;
  EXPECT_EQ(run.err, std::string("seriesgen: write error on standard output: ") + c.reason + "\n");
  ExpectOutputs(dir.path(), "DECK", {{1, "v=1\n"}, {2, "v=2\n"}, {3, "v=3\n"}},
                {"DECK.dat", "LIST"});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenStandardOutput,
    ::testing::Values(BrokenStdoutCase{"full", StdoutMode::kDevFull, "No space left on device"},
                      BrokenStdoutCase{"closed", StdoutMode::kClosed, "Bad file descriptor"},
                      BrokenStdoutCase{"broken_pipe", StdoutMode::kBrokenPipe, "Broken pipe"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Faults, UnreadableInputsAreReportedAndLeaveNoOutput) {
  if (access("/proc/self/mem", F_OK) != 0) GTEST_SKIP() << "/proc/self/mem is Linux's";
  struct Case {
    const char* unreadable;  // linked to /proc/self/mem, which opens but fails to read at 0
    const char* other;
    const char* other_content;
    std::string message;
  };
  // An unreadable template stops the run at the first of the two values. A Windows build gives
  // Windows' own words for the error that Wine passes on.
  const std::string io_error = UnderWine() ? "Not ready" : "Input/output error";
  const Case cases[] = {
      {"DECK.dat", "LIST", "1\n2\n",
       "DECK001.dat\nUnable to read Base DECK.dat: " + io_error + "\n"},
      {"LIST", "DECK.dat", "XX\n", "Unable to read ScriptFile LIST: " + io_error + "\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    ASSERT_EQ(symlink("/proc/self/mem", (dir / c.unreadable).c_str()), 0);
    WriteFile(dir / c.other, c.other_content);
    const RunResult run = RunTool(dir.path(), {"DECK", "XX", "LIST"});
    EXPECT_EQ(run.exit_code, 1) << c.message;
    EXPECT_EQ(run.out, CreditLine() + c.message);
    ExpectOutputs(dir.path(), "DECK", {}, {"DECK.dat", "LIST"});
  }
}

// Writes content into a FIFO from a thread, which opens it when the tool opens it for reading.
std::thread FeedFifo(const std::string& path, std::string content) {
  return std::thread([path, content] {
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (std::string_view rest = content; !rest.empty();) {
      const ssize_t n = write(fd, rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(n);
    }
    close(fd);
  });
}

TEST(Faults, FifoTemplateLargerThanTheBufferStopsTheRunAtTheSecondFile) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  for (size_t size : {size_t{128 * 1024}, size_t{128 * 1024 + 1}, size_t{300 * 1024}}) {
    ScratchDir dir;
    // Up to the tool's 128 KiB buffer the template is read once and served from memory; past
    // it, the second file needs a second read of the FIFO, which cannot be had.
    std::string base;
    while (base.size() < size) base += "a line of the template with XX in it\n";
    base.resize(size - 1);
    base += "\n";
    ASSERT_EQ(mkfifo((dir / "DECK.dat").c_str(), 0644), 0);
    WriteFile(dir / "LIST", "1\n2\n");
    std::thread feeder = FeedFifo(dir / "DECK.dat", base);
    const RunResult run = RunTool(dir.path(), {"DECK", "XX", "LIST"});
    feeder.join();
    std::map<int, std::string> outputs = {{1, ReplaceEach(base, "XX", "1")}};
    if (size <= 128 * 1024) {
      EXPECT_EQ(run.exit_code, 0) << size;
      EXPECT_EQ(run.out, CreditLine() + "DECK001.dat\nDECK002.dat\n");
      outputs[2] = ReplaceEach(base, "XX", "2");
    } else {
      EXPECT_EQ(run.exit_code, 1) << size;
      EXPECT_EQ(run.out, CreditLine() +
                             "DECK001.dat\nDECK002.dat\n"
                             "Unable to read Base DECK.dat: Illegal seek\n");
    }
    ExpectOutputs(dir.path(), "DECK", outputs, {"DECK.dat", "LIST"});
  }
}

bool WaitForSize(const std::string& path, off_t size) {
  for (int i = 0; i < 1000; ++i) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size >= size) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(Faults, InterruptionRemovesThePartialFileAndWritesWhatWasAnnounced) {
  if (UnderWine()) GTEST_SKIP() << kWineSignal;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGBUS}) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "DECK.dat").c_str(), 0644), 0);
    WriteFile(dir / "LIST", "1\n2\n");
    ToolProcess tool(dir.path(), {"seriesgen", "DECK", "XX", "LIST"});
    // The tool has copied the first line and waits for the rest of the template.
    const int fifo = open((dir / "DECK.dat").c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(write(fifo, "first XX\n", 9), 9);
    ASSERT_TRUE(WaitForSize(dir / "DECK001.dat", 8));
    kill(tool.pid(), signal_number);
    const RunResult run = tool.Wait();
    close(fifo);
    EXPECT_EQ(run.signal, signal_number);
    EXPECT_EQ(run.out, CreditLine() + "DECK001.dat\n");
    ExpectOutputs(dir.path(), "DECK", {}, {"DECK.dat", "LIST"});
  }
}

TEST(Faults, InterruptionRemovesTheFileALinkLeadsToAndKeepsTheLink) {
  if (UnderWine()) GTEST_SKIP() << kWineSignal;
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "DECK.dat").c_str(), 0644), 0);
  WriteFile(dir / "LIST", "1\n");
  mkdir((dir / "real").c_str(), 0755);
  ASSERT_EQ(symlink("real/target.dat", (dir / "DECK001.dat").c_str()), 0);
  ToolProcess tool(dir.path(), {"seriesgen", "DECK", "XX", "LIST"});
  const int fifo = open((dir / "DECK.dat").c_str(), O_WRONLY);
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(write(fifo, "first XX\n", 9), 9);
  ASSERT_TRUE(WaitForSize(dir / "real/target.dat", 8));
  kill(tool.pid(), SIGTERM);
  const RunResult run = tool.Wait();
  close(fifo);
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_TRUE(IsSymlink(dir / "DECK001.dat"));
  EXPECT_EQ(ListDir(dir / "real"), std::vector<std::string>{});
}

TEST(Faults, FullDiskBehindALinkRemovesTheTargetAndKeepsTheLink) {
  if (UnderWine()) GTEST_SKIP() << kWineLink;
  ScratchDir dir;
  const std::string disk = dir / "disk";
  SmallFileSystem fs(disk, "96k");
  if (!fs.mounted()) GTEST_SKIP() << "mounting a tmpfs needs Linux and root";
  std::string base;
  while (base.size() < 200 * 1024) base += "a line of the template, value XX, padded\n";
  WriteFile(dir / "DECK.dat", base);
  WriteFile(dir / "LIST", "1\n2\n3\n");
  // A target that exists already is removed too: what stays must never be partial.
  WriteFile(disk + "/real002.dat", "an earlier result\n");
  ASSERT_EQ(symlink("disk/real002.dat", (dir / "DECK002.dat").c_str()), 0);
  const RunResult run = RunTool(dir.path(), {"DECK", "XX", "LIST"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, CreditLine() +
                         "DECK001.dat\nDECK002.dat\n"
                         "Unable to write DECK002.dat: No space left on device\nDECK003.dat\n");
  EXPECT_TRUE(IsSymlink(dir / "DECK002.dat"));
  EXPECT_EQ(ListDir(disk), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(dir / "DECK001.dat"), ReplaceEach(base, "XX", "1"));
  EXPECT_EQ(ReadFile(dir / "DECK003.dat"), ReplaceEach(base, "XX", "3"));
}

TEST(Faults, TemplateThatChangesWhileItIsCopiedStopsTheRun) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  struct Case {
    const char* what;
    std::function<void(const std::string& path, off_t size)> change;
  };
  const Case cases[] = {
      {"emptied", [](const std::string& path, off_t) { ASSERT_EQ(truncate(path.c_str(), 0), 0); }},
      {"cut in half",
       [](const std::string& path, off_t size) { ASSERT_EQ(truncate(path.c_str(), size / 2), 0); }},
      {"cut by 10 bytes, inside its last page",
       [](const std::string& path, off_t size) {
         ASSERT_EQ(truncate(path.c_str(), size - 10), 0);
       }},
      {"rewritten in place at the same size",
       [](const std::string& path, off_t size) {
         const int fd = open(path.c_str(), O_WRONLY);
         ASSERT_EQ(pwrite(fd, "Z", 1, size - 2), 1);
         close(fd);
       }},
      {"rewritten at the same size, its time of change set back",
       [](const std::string& path, off_t size) {
         struct stat before;
         ASSERT_EQ(stat(path.c_str(), &before), 0);
         const int fd = open(path.c_str(), O_WRONLY);
         ASSERT_EQ(pwrite(fd, "Z", 1, size - 2), 1);
         const timespec times[2] = {AccessTime(before), ModificationTime(before)};
         ASSERT_EQ(futimens(fd, times), 0);
         close(fd);
       }},
  };
  // The change comes during the first file, which is searched, or the second, which is written
  // from the occurrences the first one found.
  for (int paused : {1, 2}) {
    for (const Case& c : cases) {
      ScratchDir dir;
      // Large enough to be mapped a window at a time, not read into the buffer.
      std::string base;
      while (base.size() < 8 << 20) base += "a line of a large template, XX in it, and padding\n";
      WriteFile(dir / "DECK.dat", base);
      WriteFile(dir / "LIST", "1\n2\n3\n");
      // The output is a FIFO, so the tool stops mid-copy until the test reads.
      const std::string fifo_name = FileName("DECK", paused);
      ASSERT_EQ(mkfifo((dir / fifo_name).c_str(), 0644), 0);
      ToolProcess tool(dir.path(), {"seriesgen", "DECK", "XX", "LIST"});
      const int fifo = open((dir / fifo_name).c_str(), O_RDONLY);
      ASSERT_GE(fifo, 0);
      char chunk[4096];
      ASSERT_GT(read(fifo, chunk, sizeof chunk), 0);
      c.change(dir / "DECK.dat", static_cast<off_t>(base.size()));
      while (read(fifo, chunk, sizeof chunk) > 0) {
      }
      close(fifo);
      const RunResult run = tool.Wait();
      EXPECT_EQ(run.exit_code, 1) << c.what;
      std::string expected_out = CreditLine() + "DECK001.dat\n";
      std::map<int, std::string> outputs;
      if (paused == 2) {
        expected_out += "DECK002.dat\n";
        outputs[1] = ReplaceEach(base, "XX", "1");
      }
      expected_out += "Unable to read Base DECK.dat: it changed while it was read\n";
      EXPECT_EQ(run.out, expected_out) << c.what << ", file " << paused;
      // The FIFO is the user's: only a regular file is removed.
      ExpectOutputs(dir.path(), "DECK", outputs, {"DECK.dat", "LIST", fifo_name});
    }
  }
}

TEST(Faults, InterruptionKeepsFinishedFiles) {
  if (UnderWine()) GTEST_SKIP() << kWineSignal;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    ScratchDir dir;
    WriteFile(dir / "DECK.dat", "v=XX\n");
    ASSERT_EQ(mkfifo((dir / "LIST").c_str(), 0644), 0);
    ToolProcess tool(dir.path(), {"seriesgen", "DECK", "XX", "LIST"});
    // After the first value the tool waits for the next line of the table.
    const int fifo = open((dir / "LIST").c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(write(fifo, "1\n", 2), 2);
    // The name goes out once the file is whole, when the tool is about to wait for the table.
    ASSERT_TRUE(
        WaitUntil([&] { return CapturedOut(dir.path()) == CreditLine() + "DECK001.dat\n"; }));
    kill(tool.pid(), signal_number);
    const RunResult run = tool.Wait();
    close(fifo);
    EXPECT_EQ(run.signal, signal_number);
    ExpectOutputs(dir.path(), "DECK", {{1, "v=1\n"}}, {"DECK.dat", "LIST"});
  }
}

// The table may not be written: the file is read-only, or the file system it is on is mounted
// read-only.
class ReadOnlyInput : public ::testing::TestWithParam<bool> {};

TEST_P(ReadOnlyInput, IsStillAnInputUnderAnOutputName) {
  const bool read_only_mount = GetParam();
  ScratchDir dir;
  const std::string inputs = dir / "in";
  SmallFileSystem fs(inputs, "64k");
  if (read_only_mount && !fs.mounted()) GTEST_SKIP() << "mounting a tmpfs needs Linux and root";
  WriteFile(inputs + "/LIST", "1\n2\n3\n");
  WriteFile(dir / "DECK.dat", "v=XX\n");
  chmod((inputs + "/LIST").c_str(), 0444);
  if (read_only_mount) {
    ASSERT_TRUE(fs.Freeze());
  }
  ASSERT_EQ(symlink("in/LIST", (dir / "DECK002.dat").c_str()), 0);
  const RunResult run = RunTool(dir.path(), {"DECK", "XX", "in/LIST"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, CreditLine() +
                         "DECK001.dat\nDECK002.dat\nUnable to create DECK002.dat: it is an input "
                         "file\nDECK003.dat\n")
      << (read_only_mount ? "read-only mount" : "read-only file");
  EXPECT_EQ(ReadFile(inputs + "/LIST"), "1\n2\n3\n");
}

INSTANTIATE_TEST_SUITE_P(Faults, ReadOnlyInput, ::testing::Values(false, true),
                         [](const auto& info) {
                           return std::string(info.param ? "Mount" : "File");
                         });

TEST(Faults, ADeviceOrFifoAnOutputLeadsToIsNeverRemoved) {
  if (UnderWine()) GTEST_SKIP() << kWineDevice;
  ScratchDir dir;
  // A device that fails every write with "No space left on device", as /dev/full does.
#ifdef __linux__
  if (mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "making a device node needs root";
  }
#else
  GTEST_SKIP() << "the device that fails every write (/dev/full) is Linux's";
#endif
  WriteFile(dir / "DECK.dat", "v=XX\n");
  WriteFile(dir / "LIST", "1\n2\n");
  ASSERT_EQ(symlink("full", (dir / "DECK001.dat").c_str()), 0);
  const RunResult run = RunTool(dir.path(), {"DECK", "XX", "LIST"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, CreditLine() +
                         "DECK001.dat\nUnable to write DECK001.dat: No space left on device\n"
                         "DECK002.dat\n");
  struct stat st;
  EXPECT_EQ(stat((dir / "full").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_TRUE(IsSymlink(dir / "DECK001.dat"));
}

TEST(Faults, AFifoTemplateThatFitsTheBufferOutlivesAFailedFile) {
  if (UnderWine()) GTEST_SKIP() << kWineFifo;
  ScratchDir dir;
  const std::string base = std::string(8000, 'a') + "XX\n";
  ASSERT_EQ(mkfifo((dir / "DECK.dat").c_str(), 0644), 0);
  // The first value makes a file past the size limit, so its copy stops before the FIFO's end.
  WriteFile(dir / "LIST", std::string(20, 'v') + "\n1\n");
  RunOptions options;
  options.file_size_limit = 8005;
  std::thread feeder = FeedFifo(dir / "DECK.dat", base);
  const RunResult run = RunTool(dir.path(), {"DECK", "XX", "LIST"}, options);
  feeder.join();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, CreditLine() +
                         "DECK001.dat\nUnable to write DECK001.dat: File too large\nDECK002.dat\n");
  ExpectOutputs(dir.path(), "DECK", {{2, std::string(8000, 'a') + "1\n"}}, {"DECK.dat", "LIST"});
}

TEST(Faults, AnInterruptionEndsTheRunWhenStandardOutputIsNotRead) {
  if (access("/proc/self/wchan", F_OK) != 0) GTEST_SKIP() << "/proc/PID/wchan is Linux's";
  if (UnderWine()) GTEST_SKIP() << kWineSignal;
  ScratchDir dir;
  WriteFile(dir / "DECK.dat", "v=XX\n");
  std::string table;
  for (int i = 0; i < 50000; ++i) table += "1\n";
  WriteFile(dir / "LIST", table);
  // The pipe fills with names and its reader never reads, so the tool waits for room to write
  // more, in poll or in the write itself.
  ToolProcess tool(dir.path(), {"seriesgen", "DECK", "XX", "LIST"}, StdoutTo(StdoutMode::kPipe));
  const std::string wchan = "/proc/" + std::to_string(tool.pid()) + "/wchan";
  ASSERT_TRUE(WaitUntil([&] {
    const std::string where = ReadFile(wchan).value_or("");
    return where.find("pipe_write") != std::string::npos || where.find("poll") != std::string::npos;
  }));
  kill(tool.pid(), SIGTERM);
  const RunResult run = tool.Wait();
  EXPECT_EQ(run.signal, SIGTERM);
}

TEST(Faults, NameTooLongIsACreationFailure) {
  if (UnderWine()) GTEST_SKIP() << kWineName;
  ScratchDir dir;
  WriteFile(dir / "T", "1\n");
  // The template's name is as long as a name may be; the output's is longer.
  mkdir((dir / "d").c_str(), 0755);
  const std::string long_base = "d/" + std::string(251, 'n');
  WriteFile(dir / (long_base + ".dat"), "XX\n");
  const RunResult run = RunTool(dir.path(), {long_base, "XX", "T"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, CreditLine() + long_base + "001.dat\nUnable to create " + long_base +
                         "001.dat: File name too long\n");
  EXPECT_EQ(ListDir(dir / "d").size(), 1u);
}

TEST(Faults, MemoryStaysSmallForATemplateThatIsOneLongLine) {
#ifdef SERIESGEN_SANITIZED
  GTEST_SKIP() << "the sanitizers' own memory hides the tool's";
#endif
  if (UnderWine()) GTEST_SKIP() << kWineMemory;
  ScratchDir dir;
  // 64 MiB on one line, placeholders at its start and its end, written without holding it.
  const std::string chunk(1 << 20, 'm');
  {
    const int fd = open((dir / "BIG.dat").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(fd, "XX", 2), 2);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(write(fd, chunk.data(), chunk.size()), 1 << 20);
    ASSERT_EQ(write(fd, "XX\n", 3), 3);
    close(fd);
  }
  WriteFile(dir / "LIST", "value\n");
  const RunResult run = RunTool(dir.path(), {"BIG", "XX", "LIST"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_LT(run.peak_kib, 8 * 1024);
  const int fd = open((dir / "BIG001.dat").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 5 + (64 << 20) + 3);
  char head[5], tail[3];
  EXPECT_EQ(pread(fd, head, 5, 0), 5);
  EXPECT_EQ(pread(fd, tail, 3, st.st_size - 3), 3);
  close(fd);
  EXPECT_EQ(std::string(head, 5), "value");
  EXPECT_EQ(std::string(tail, 3), "XX\n");
}

}  // namespace
}  // namespace seriesgen::testing
