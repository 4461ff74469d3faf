// Runs of the built tool, with its standard output captured, closed, full or broken, for the
// tests that run the tool.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#ifdef __linux__
#include <sys/ptrace.h>
#endif

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace seriesgen::testing {

// kFile: standard output goes to stdout_file (relative to the run's directory), appended to.
// kPipe: to a pipe whose reading end the test holds. kAllClosed: standard input, output and error
// are all closed.
enum class StdoutMode { kCapture, kDevFull, kClosed, kBrokenPipe, kFile, kPipe, kAllClosed };

struct RunOptions {
  StdoutMode stdout_mode = StdoutMode::kCapture;
  rlim_t file_size_limit = RLIM_INFINITY;
  std::string stdout_file;
  std::string stdin_file;  // standard input from this file (relative to the run's directory)
  bool ignore_sigint = false;
};

inline RunOptions StdoutTo(StdoutMode mode) {
  RunOptions options;
  options.stdout_mode = mode;
  return options;
}

struct RunResult {
  int exit_code = -1;  // -1 when a signal ended the process
  int signal = 0;
  std::string out;
  std::string err;
  long peak_kib = 0;  // the child's peak resident memory
};

// The built tool, started in dir with the given arguments (argv[0] included).
class ToolProcess {
 public:
  ToolProcess(const std::string& dir, const std::vector<std::string>& argv,
              const RunOptions& options = {});
  ~ToolProcess();
  pid_t pid() const { return pid_; }
  // The reading end of standard output in StdoutMode::kPipe.
  int stdout_pipe() const { return stdout_pipe_; }
  RunResult Wait();

 private:
  std::string dir_;
  std::string program_;
  pid_t pid_ = -1;
  int stdout_pipe_ = -1;
};

// The tool under test is a Windows build, run by Wine: what only Linux does is skipped.
bool UnderWine();

// Why a case cannot run when the tool is a Windows build under Wine.
inline constexpr const char* kWineFifo =
    "FIFOs are POSIX files that Wine does not give a Windows program as pipes";
inline constexpr const char* kWineSignal =
    "Wine turns only SIGINT into a console event, and a Windows program then ends with an exit "
    "status, not by the signal that this case checks";
inline constexpr const char* kWineClosed =
    "Wine gives a Windows program standard handles of its own when they were closed";
inline constexpr const char* kWineLimit = "a file size limit is a POSIX resource limit";
inline constexpr const char* kWineLink =
    "Wine follows a POSIX symbolic link without showing it to the program as a link";
inline constexpr const char* kWineDevice = "a device node is a POSIX file";
inline constexpr const char* kWineName =
    "Wine reports a name too long for the file system as one that is not found";
inline constexpr const char* kWineMemory = "the peak memory measured would be Wine's";

// Polls condition every few milliseconds for up to ten seconds; true once it holds.
bool WaitUntil(const std::function<bool()>& condition);
// What the run in dir has written to its captured standard output or error so far.
std::string CapturedOut(const std::string& dir);
std::string CapturedErr(const std::string& dir);

RunResult RunTool(const std::string& dir, const std::vector<std::string>& arguments,
                  const RunOptions& options = {});

// The command that runs the tool under test: the tool built beside the tests, or the words of
// SERIESGEN_TOOL (such as "wine64 build-windows/seriesgen.exe"), each that names a file made
// absolute, since the tool runs in a directory of its own.
std::vector<std::string> ToolCommand();

// A directory made at path, with a tmpfs of the given size mounted on it when that is permitted.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& path, const char* size);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  // Makes the file system read-only.
  bool Freeze();
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Reads a FIFO output from the moment the tool opens it until the tool closes it. The FIFO is
// opened without waiting, so that a run that never comes to it cannot hold the test; nothing is
// then seen (no data, no hang-up) until the tool opens it and writes. Nothing when no writer
// comes within ten seconds.
std::optional<std::string> ReadFifoOutput(const std::string& path);

bool IsSymlink(const std::string& path);

#ifdef __linux__
// A run of the tool that the test holds at every system call, through ptrace.
struct TracedRun {
  enum class Outcome { kEnded, kRefused, kNoSyscallInfo, kTimedOut };
  Outcome outcome = Outcome::kEnded;
  int status = 0;  // of the tool's end, as waitpid gives it
};
// Runs the tool in dir with arguments (argv[0] left out), standard output and error sent to the
// files out_path and err_path; at_stop is called at the entry and at the exit of each of its
// system calls, while the tool is held there. The signals that come to the tool are passed on.
// Refused where ptrace is; killed after twenty seconds.
TracedRun TraceTool(const std::string& dir, const std::vector<std::string>& arguments,
                    const std::string& out_path, const std::string& err_path,
                    const std::function<void(pid_t, const __ptrace_syscall_info&)>& at_stop);
// Why a traced run could not hold the tool at its system calls, or nullptr when it could.
const char* WhyNotTraced(const TracedRun& run);
#endif

// The name of output number `number` of base, worked out apart from the tool's own code.
std::string FileName(const std::string& base, int number);

// The line the tool writes first on every run that gets past its arguments.
std::string CreditLine();

}  // namespace seriesgen::testing
