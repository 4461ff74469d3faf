// Removes the output file being written when the run is interrupted, so that no truncated file
// is left behind to pass for a whole one.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "seriesgen.h"

namespace seriesgen {

namespace {

const char* volatile partial_output = nullptr;
FileId inputs[2];
std::string shrink_message;

bool IsInput(const struct stat& st) {
  for (const FileId& id : inputs) {
    if (st.st_dev == id.dev && st.st_ino == id.ino) return true;
  }
  return false;
}

// The name is set just before the output is opened, so it may name a file that is not ours yet:
// only a regular file that is not an input is removed.
void RemovePartialAndDie(int signal_number) {
  const int saved_errno = errno;
  // A large template is mapped, and touching it past its end once it has shrunk faults.
  if (signal_number == SIGBUS &&
      write(STDERR_FILENO, shrink_message.data(), shrink_message.size()) < 0) {
    // The exit status still tells.
  }
  struct stat st;
  const char* name = partial_output;
  if (name != nullptr && stat(name, &st) == 0 && S_ISREG(st.st_mode) && !IsInput(st)) {
    unlink(name);
  }
  errno = saved_errno;
  // The handler was reset to the default on entry, and the signal is blocked until it returns.
  raise(signal_number);
}

}  // namespace

void InstallInterruptCleanup(FileId table, FileId base, const std::string& base_path) {
  inputs[0] = table;
  inputs[1] = base;
  shrink_message = "seriesgen: " + base_path + " shrank while it was read\n";
  struct sigaction action = {};
  action.sa_handler = RemovePartialAndDie;
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGBUS};
  for (int s : signals) sigaddset(&action.sa_mask, s);
  for (int s : signals) {
    struct sigaction previous;
    // A signal that was ignored when the run started stays ignored, as for nohup.
    if (s != SIGBUS && sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(s, &action, nullptr);
  }
}

void SetPartialOutput(const char* name) { partial_output = name; }

}  // namespace seriesgen
