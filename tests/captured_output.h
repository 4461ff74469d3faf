// Standard output and standard error sent to files while a test runs the tool's code in process,
// so that what the run tells can be read back; they are given back when it goes away.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "scratch_dir.h"

namespace seriesgen::testing {

class CapturedOutput {
 public:
  // Standard output goes to out, standard error to error; a StandardOutput made from now on
  // writes into out and is that file.
  CapturedOutput(std::string out, std::string error)
      : out_(std::move(out)), error_(std::move(error)) {
    std::fflush(stdout);
    std::fflush(stderr);
    Redirect(1, out_, saved_out_);
    Redirect(2, error_, saved_error_);
  }
  ~CapturedOutput() {
    dup2(saved_out_, 1);
    dup2(saved_error_, 2);
    close(saved_out_);
    close(saved_error_);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // What each was told, with "@" in the place of dir, a scratch directory.
  std::string Out(const std::string& dir) const { return Unscratched(out_, dir); }
  std::string Error(const std::string& dir) const { return Unscratched(error_, dir); }

 private:
  static std::string Unscratched(const std::string& path, const std::string& dir) {
    const std::string text = ReadFile(path).value_or("");
    std::string unscratched;
    size_t from = 0;
    for (size_t at; (at = text.find(dir, from)) != std::string::npos; from = at + dir.size()) {
      unscratched.append(text, from, at - from).push_back('@');
    }
    return unscratched.append(text, from);
  }
  static void Redirect(int fd, const std::string& path, int& saved) {
    saved = dup(fd);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(file, fd);
    close(file);
  }
  std::string out_;
  std::string error_;
  int saved_out_ = -1;
  int saved_error_ = -1;
};

}  // namespace seriesgen::testing
