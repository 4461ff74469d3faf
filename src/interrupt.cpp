// Cleans up after an interruption: the output file being written is emptied and removed, so that
// no truncated file is left behind to pass for a whole one, and the names already announced reach
// standard output. Also turns a fault from a mapped template that shrank into a clean error.
#include <setjmp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "seriesgen.h"

namespace seriesgen {

namespace {

const char* volatile partial_name = nullptr;
const char* volatile partial_target = nullptr;
volatile int partial_fd = -1;
const StandardOutput* volatile announced = nullptr;
FileId inputs[2];

sigjmp_buf template_fault;
volatile sig_atomic_t template_guarded = 0;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsInput(const struct stat& st) {
  for (const FileId& id : inputs) {
    if (st.st_dev == id.dev && st.st_ino == id.ino) return true;
  }
  return false;
}

void CleanUpAndDie(int signal_number) {
  const int saved_errno = errno;
  DiscardPartialOutput();
  if (announced != nullptr) announced->WritePending();
  errno = saved_errno;
  // The handler was reset to the default on entry, and the signal is blocked until it returns.
  raise(signal_number);
}

// Touching a mapped template past an end that it lost while it was copied faults. During the copy
// that is the template changing, reported as such; anywhere else it is a fault like any other.
void HandleBusError(int signal_number) {
  if (template_guarded) {
    template_guarded = 0;
    siglongjmp(template_fault, 1);
  }
  signal(signal_number, SIG_DFL);
  CleanUpAndDie(signal_number);
}

void Install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGBUS}) sigaddset(&action.sa_mask, s);
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void InstallInterruptCleanup(FileId table, FileId base, const StandardOutput& out) {
  inputs[0] = table;
  inputs[1] = base;
  announced = &out;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous;
    // A signal that was ignored when the run started stays ignored, as for nohup.
    if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    Install(s, CleanUpAndDie, SA_RESETHAND | SA_RESTART);
  }
  Install(SIGBUS, HandleBusError, SA_RESTART);
}

void EndInterruptCleanup() {
  announced = nullptr;
  EndPartialOutput();
}

void BeginPartialOutput(const char* name) {
  partial_fd = -1;
  partial_target = nullptr;
  partial_name = name;
}

void OwnPartialOutput(int fd, const char* target) {
  partial_target = target;
  partial_fd = fd;
}

void EndPartialOutput() {
  partial_name = nullptr;
  partial_fd = -1;
  partial_target = nullptr;
}

void DiscardPartialOutput() {
  const char* const name = partial_name;
  if (name == nullptr) return;
  const int fd = partial_fd;
  struct stat st;
  if (fd < 0) {
    // Not known to be ours yet: an existing file is still as it was, and only an empty regular
    // file under the name itself can be one that this run has just created.
    if (lstat(name, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && !IsInput(st)) {
      unlink(name);
    }
    return;
  }
  // Only a regular file holds what was written; a FIFO or a device it went to stays as it is.
  struct stat open_st;
  if (fstat(fd, &open_st) != 0 || !S_ISREG(open_st.st_mode)) return;
  // Emptied first, so that no partial content survives under another name of the same file.
  if (ftruncate(fd, 0) != 0) {
    // Removing it is all that is left.
  }
  const char* const target = partial_target;
  const char* const path = target != nullptr ? target : name;
  if (stat(path, &st) == 0 && SameFile(st, open_st)) unlink(path);
}

CopyStatus CopyGuardingTemplate(LineReader& in, std::string_view placeholder,
                                std::string_view value, SpanWriter& out, Occurrences& plan) {
  if (!in.mapped()) return CopyTemplate(in, placeholder, value, out, plan);
  // The copy allocates nothing and holds no lock, so leaving it from the handler is sound: the
  // run stops after it, and only the reader's mapping and the output are touched again.
  if (sigsetjmp(template_fault, 1) != 0) return CopyStatus::kInputChanged;
  template_guarded = 1;
  const CopyStatus status = CopyTemplate(in, placeholder, value, out, plan);
  template_guarded = 0;
  return status;
}

}  // namespace seriesgen
