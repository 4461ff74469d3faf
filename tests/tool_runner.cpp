/*
 * Starts the tool under test as a child process and gathers what it did. ToolCommand picks the
 * program; ToolProcess forks, redirects the child's standard streams and executes it, and Wait
 * reaps it and reads back the capture files. Those files have fixed names in the run's directory,
 * so two runs at once in one directory would write over each other's. TraceTool is a second way to
 * run the tool, stopped through ptrace at its system calls. The remaining helpers set up or read
 * the files that the tests need around a run.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#ifdef __linux__
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "gtest/gtest.h"

namespace seriesgen::testing {

namespace {

std::string OutPath(const std::string& dir) { return dir + "/.stdout"; }
std::string ErrPath(const std::string& dir) { return dir + "/.stderr"; }

// In the child, between fork and exec: only async-signal-safe calls.
void SetUpChild(const std::string& dir, const RunOptions& options, int pipe_write_end) {
  // An ignored signal stays ignored across exec, so whatever the test program ignores is put back
  // to the default first. SIGINT is in the list, which is why ignore_sigint is applied after the
  // loop.
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
  for (int s : signals) signal(s, SIG_DFL);
  if (options.ignore_sigint) signal(SIGINT, SIG_IGN);
  // From here on relative paths in options start at the run's directory. The exit status tells
  // which step failed: 120 directory, 121 standard error, 122 standard output, 123 size limit, 124
  // standard input, 127 exec.
  if (chdir(dir.c_str()) != 0) _exit(120);
  if (options.stdout_mode == StdoutMode::kAllClosed) {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) close(fd);
    // Opening a capture file after this would give it the lowest free descriptor, 0 first, and the
    // streams would no longer all be closed.
    return;
  }
  if (!options.stdin_file.empty()) {
    const int in = open(options.stdin_file.c_str(), O_RDONLY);
    if (in < 0 || dup2(in, STDIN_FILENO) < 0) _exit(124);
  }
  const int err = open(ErrPath(dir).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err < 0 || dup2(err, STDERR_FILENO) < 0) _exit(121);
  int out = -1;
  switch (options.stdout_mode) {
    case StdoutMode::kCapture:
      out = open(OutPath(dir).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      break;
    case StdoutMode::kDevFull:
      out = open("/dev/full", O_WRONLY);
      break;
    case StdoutMode::kBrokenPipe:
    case StdoutMode::kPipe:
      // The two modes differ only in the parent, which for kBrokenPipe has closed the reading end
      // before the fork.
      out = pipe_write_end;
      break;
    case StdoutMode::kFile:
      out = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      break;
    case StdoutMode::kClosed:
    case StdoutMode::kAllClosed:
      close(STDOUT_FILENO);
      break;
  }
  // kClosed leaves out at -1 on purpose, hence the exemption. The copy that dup2 makes does not
  // inherit close-on-exec, so descriptor 1 survives the exec while the original pipe ends do not.
  if (options.stdout_mode != StdoutMode::kClosed && (out < 0 || dup2(out, STDOUT_FILENO) < 0)) {
    _exit(122);
  }
  // The limit holds for every file the tool writes, a captured stream included.
  if (options.file_size_limit != RLIM_INFINITY) {
    const rlimit limit = {options.file_size_limit, options.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
  }
}

}  // namespace

namespace {

// Under Wine the program's name reaches the tool as a Windows path, whatever argv[0] the test
// gave; the usage lines and the line that points to the help are put back to name what the test
// gave. The name runs from the line's start to the first of the words that follow it there.
std::string WithProgramName(std::string out, const std::string& program) {
  struct Naming {
    std::string_view start;
    std::vector<std::string_view> after;
  };
  const Naming namings[] = {
      {"Usage: ", {" BaseName VariableName TableName", " [OPTION]...", " -H ", " -g "}},
      {"Try '", {" --help' for more information."}}};
  for (size_t at = 0; at < out.size();) {
    // A last line without a newline gives npos, which min turns into the end of the text.
    const size_t line_end = std::min(out.find('\n', at), out.size());
    const std::string_view line = std::string_view(out).substr(at, line_end - at);
    for (const Naming& naming : namings) {
      if (!line.starts_with(naming.start)) continue;
      size_t end = std::string_view::npos;
      // The earliest following word ends the name; npos is the largest size_t, so a word that is
      // not found never wins. With the program seriesgen, "Usage: Z:\t.exe -H x" becomes "Usage:
      // seriesgen -H x".
      for (std::string_view after : naming.after) end = std::min(end, line.find(after));
      if (end != std::string_view::npos) {
        // This changes the text under the view line, which must not be read afterwards; the next
        // line is searched for anew from at, since line_end may no longer fit.
        out.replace(at + naming.start.size(), end - naming.start.size(), program);
      }
      break;
    }
    at = out.find('\n', at);
    at = at == std::string::npos ? out.size() : at + 1;
  }
  return out;
}

}  // namespace

bool UnderWine() {
  const std::string first = ToolCommand().front();
  return first.find("wine") != std::string::npos;
}

ToolProcess::ToolProcess(const std::string& dir, const std::vector<std::string>& argv,
                         const RunOptions& options)
    : dir_(dir) {
  const std::vector<std::string> command = ToolCommand();
  program_ = argv.empty() ? "" : argv[0];
  std::vector<char*> args;
  // A command of several words, such as a runner and the tool, goes in whole and the test's
  // argv[0] is dropped; a single word lets the tool see the argv[0] that the test chose. The
  // pointers lead into command and argv, which both outlive the exec.
  if (command.size() > 1) {
    for (const std::string& word : command) args.push_back(const_cast<char*>(word.c_str()));
  } else {
    args.push_back(const_cast<char*>(argv[0].c_str()));
  }
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
  args.push_back(nullptr);
  int pipe_ends[2] = {-1, -1};
  if (options.stdout_mode == StdoutMode::kBrokenPipe || options.stdout_mode == StdoutMode::kPipe) {
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    // Without close-on-exec the tool would keep spare ends of its own pipe: a reading end that
    // hides a vanished reader, and a writing end that delays the end of the data.
    for (int end : pipe_ends) fcntl(end, F_SETFD, FD_CLOEXEC);
  }
  if (options.stdout_mode == StdoutMode::kBrokenPipe) {
    close(pipe_ends[0]);  // the reader is gone before the tool writes a byte
  } else {
    stdout_pipe_ = pipe_ends[0];
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    SetUpChild(dir, options, pipe_ends[1]);
    execv(command.front().c_str(), args.data());
    _exit(127);
  }
  // While the parent held a writing end, a reader of stdout_pipe() would never see the end of the
  // data.
  if (pipe_ends[1] >= 0) close(pipe_ends[1]);
}

ToolProcess::~ToolProcess() {
  if (stdout_pipe_ >= 0) close(stdout_pipe_);
}

RunResult ToolProcess::Wait() {
  RunResult result;
  int status = 0;
  rusage usage = {};
  // wait4 gives the usage of this child alone, not a maximum over all the children so far. In
  // kPipe a tool that fills the pipe blocks until the test reads, so large output has to be
  // drained before this call.
  if (wait4(pid_, &status, 0, &usage) != pid_) throw std::runtime_error("wait4 failed");
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    // Linux and the BSDs count it in KiB, macOS in bytes.
#ifdef __APPLE__
  result.peak_kib = usage.ru_maxrss / 1024;
#else
  result.peak_kib = usage.ru_maxrss;
#endif
  // Under -E the usage lines reach standard error.
  result.out = UnderWine() ? WithProgramName(CapturedOut(dir_), program_) : CapturedOut(dir_);
  result.err = UnderWine() ? WithProgramName(CapturedErr(dir_), program_) : CapturedErr(dir_);
  // Removed once read, so that they do not show among the files the tool left; remove accepts a
  // file that was never made, as in kAllClosed.
  std::filesystem::remove(OutPath(dir_));
  std::filesystem::remove(ErrPath(dir_));
  // A sanitizer's report ends up on the tool's standard error, whatever the test checks.
  if (result.err.find("Sanitizer") != std::string::npos ||
      result.err.find("runtime error:") != std::string::npos) {
    // This fails the test without ending it, and the caller still gets the result.
    ADD_FAILURE() << "sanitizer report from the tool:\n" << result.err;
  }
  return result;
}

bool WaitUntil(const std::function<bool()>& condition) {
  // 2000 rounds of 5 ms make the ten seconds; the time that condition itself takes comes on top.
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A file that does not exist yet reads as empty, so a test can poll before the tool has started.
std::string CapturedOut(const std::string& dir) { return ReadFile(OutPath(dir)).value_or(""); }
std::string CapturedErr(const std::string& dir) { return ReadFile(ErrPath(dir)).value_or(""); }

RunResult RunTool(const std::string& dir, const std::vector<std::string>& arguments,
                  const RunOptions& options) {
  std::vector<std::string> argv = {"seriesgen"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return ToolProcess(dir, argv, options).Wait();
}

std::string FileName(const std::string& base, int number) {
  char digits[16];
  // Three digits are a minimum: 7 gives 007 and 1000 stays 1000.
  std::snprintf(digits, sizeof digits, "%03d", number);
  return base + digits + ".dat";
}

std::string CreditLine() {
  return "seriesgen " SERIESGEN_VERSION " (released " SERIESGEN_RELEASE_DATE ")\n";
}

std::vector<std::string> ToolCommand() {
  const char* chosen = std::getenv("SERIESGEN_TOOL");
  // An empty variable counts as unset. Otherwise the value is split at white space, with no
  // quoting.
  if (chosen == nullptr || *chosen == '\0') return {SERIESGEN_BINARY};
  std::vector<std::string> words;
  std::istringstream split(chosen);
  for (std::string word; split >> word;) {
    words.push_back(std::filesystem::exists(word) ? std::filesystem::absolute(word).string()
                                                  : word);
  }
  return words;
}

SmallFileSystem::SmallFileSystem(const std::string& path, const char* size) : path_(path) {
  mkdir(path.c_str(), 0755);
#ifdef __linux__
  // Mounting usually needs privileges, so a failure is only recorded, for the test to ask through
  // mounted().
  mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
#else
  (void)size;
#endif
}

SmallFileSystem::~SmallFileSystem() {
#ifdef __linux__
  if (mounted_) umount(path_.c_str());
#endif
}

bool SmallFileSystem::Freeze() {
#ifdef __linux__
  return mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
#else
  return false;
#endif
}

std::optional<std::string> ReadFifoOutput(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  pollfd ready = {fd, POLLIN, 0};
  // Clearing O_NONBLOCK makes the reads below wait between two writes of the tool instead of
  // failing; they end with 0 once the last writer has closed.
  if (poll(&ready, 1, 10000) != 1 || fcntl(fd, F_SETFL, O_RDONLY) != 0) {
    close(fd);
    return std::nullopt;
  }
  std::string content;
  char chunk[64 * 1024];
  for (ssize_t count; (count = read(fd, chunk, sizeof chunk)) > 0;) content.append(chunk, count);
  close(fd);
  return content;
}

bool IsSymlink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

#ifdef __linux__
namespace {

void* PtraceData(intptr_t value) { return reinterpret_cast<void*>(value); }

}  // namespace

const char* WhyNotTraced(const TracedRun& run) {
  switch (run.outcome) {
    case TracedRun::Outcome::kRefused:
      return "ptrace is refused here";
    case TracedRun::Outcome::kNoSyscallInfo:
      return "this kernel does not describe system calls to a tracer";
    case TracedRun::Outcome::kEnded:
    // A run that timed out was still held at its calls, so it gives no reason to skip the test.
    case TracedRun::Outcome::kTimedOut:
      break;
  }
  return nullptr;
}

TracedRun TraceTool(const std::string& dir, const std::vector<std::string>& arguments,
                    const std::string& out_path, const std::string& err_path,
                    const std::function<void(pid_t, const __ptrace_syscall_info&)>& at_stop) {
  const std::vector<std::string> command = ToolCommand();
  std::vector<std::string> words = {command.size() > 1 ? command.front() : "seriesgen"};
  words.insert(words.end(), command.begin() + 1, command.end());
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, which must not change from here on.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A tool built with the sanitizers looks for leaks at its end by tracing itself, which a
  // traced process cannot: it would fail for that alone.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  // The setting goes last so that it wins over an earlier one: halt_on_error=1 becomes
  // halt_on_error=1:detect_leaks=0. The inherited variable is left out below, so the tool finds
  // just this one.
  std::string no_leak_check = std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                              (sanitizer && *sanitizer ? ":" : "") + "detect_leaks=0";
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::string_view(*variable).starts_with("ASAN_OPTIONS=")) continue;
    environment.push_back(*variable);
  }
  environment.push_back(no_leak_check.data());
  environment.push_back(nullptr);
  TracedRun run;
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
    // Opened before the chdir, so relative output paths start at the test's own directory, not at
    // dir.
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(dir.c_str()) != 0) {
      _exit(125);
    }
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    // Stops the child before the exec, which gives the parent time to set the tracing options.
    raise(SIGSTOP);
    execve(command.front().c_str(), argv.data(), environment.data());
    _exit(127);
  }
  int status = 0;
  // A child that gave up before its SIGSTOP shows here as exited, not stopped, and counts as
  // refused.
  if (waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status)) {
    run.outcome = TracedRun::Outcome::kRefused;
    return run;
  }
  // TRACESYSGOOD marks system call stops with 0x80, EXITKILL ends the tool if the test dies, and
  // TRACEEXEC reports the exec as an event instead of a plain SIGTRAP.
  if (ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             PtraceData(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC)) != 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, __WALL);
    run.outcome = TracedRun::Outcome::kRefused;
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  ptrace(PTRACE_SYSCALL, pid, nullptr, PtraceData(0));
  for (;;) {
    const pid_t stopped = waitpid(pid, &status, __WALL | WNOHANG);
    if (stopped == 0) {
      // Checking the outcome makes the kill happen once; the loop then goes on until waitpid
      // reports the end.
      if (run.outcome == TracedRun::Outcome::kEnded &&
          std::chrono::steady_clock::now() > deadline) {
        run.outcome = TracedRun::Outcome::kTimedOut;
        kill(pid, SIGKILL);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      continue;
    }
    if (stopped < 0 || WIFEXITED(status) || WIFSIGNALED(status)) break;
    // Stays 0 for system call and event stops, whose SIGTRAP comes from the tracing and would
    // otherwise be delivered to the tool.
    int pass_on = 0;
    const int stop = WSTOPSIG(status);
    if (stop == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info = {};
      if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, PtraceData(sizeof info), &info) <= 0) {
        run.outcome = TracedRun::Outcome::kNoSyscallInfo;
        kill(pid, SIGKILL);
      } else {
        at_stop(pid, info);
      }
    } else if (status >> 16 == 0) {
      pass_on = stop;  // a signal on its way to the tool, not a stop of the tracing itself
    }
    // Runs the tool to its next stop, so entries and exits reach at_stop in turn.
    ptrace(PTRACE_SYSCALL, pid, nullptr, PtraceData(pass_on));
  }
  run.status = status;
  return run;
}
#endif

}  // namespace seriesgen::testing
