// Helpers of the tests: a scratch directory, whole-file reads and writes, and runs of the built
// tool with its standard output captured, closed, full or broken.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace seriesgen::testing {

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
std::optional<std::string> ReadFile(const std::string& path);
// The names in a directory, sorted.
std::vector<std::string> ListDir(const std::string& path);

enum class StdoutMode { kCapture, kDevFull, kClosed, kBrokenPipe };

struct RunOptions {
  StdoutMode stdout_mode = StdoutMode::kCapture;
  rlim_t file_size_limit = RLIM_INFINITY;
};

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
  pid_t pid() const { return pid_; }
  RunResult Wait();

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

RunResult RunTool(const std::string& dir, const std::vector<std::string>& arguments,
                  const RunOptions& options = {});

// The name of output number `number` of base, worked out apart from the tool's own code.
std::string FileName(const std::string& base, int number);

// The line the tool writes first on every run that gets past its arguments.
std::string CreditLine();

}  // namespace seriesgen::testing
