// Cleans up after an interruption: the output file being written is emptied and removed, so that
// no truncated file is left behind to pass for a whole one, and the names already announced reach
// standard output. Everything here may run in a signal handler.
#include "platform.h"
#include "seriesgen.h"

namespace seriesgen {

namespace {

const char* volatile partial_name = nullptr;
const char* volatile partial_target = nullptr;
volatile int partial_fd = -1;
const StandardOutput* volatile announced = nullptr;
FileId inputs[2];

bool IsInput(FileId id) { return SameFile(id, inputs[0]) || SameFile(id, inputs[1]); }

}  // namespace

void InstallInterruptCleanup(FileId table, FileId base, const StandardOutput& out) {
  inputs[0] = table;
  inputs[1] = base;
  announced = &out;
  InstallInterruptHandlers();
}

void CleanUpAfterInterruption() {
  DiscardPartialOutput();
  if (announced != nullptr) announced->WritePending();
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
  FileInfo info;
  if (fd < 0) {
    // Not known to be ours yet: an existing file is still as it was, and only an empty regular
    // file under the name itself can be one that this run has just created.
    if (DescribePath(name, info, false) && info.kind == FileKind::kRegular &&
        info.stamp.size == 0 && !IsInput(info.id)) {
      RemoveFile(name);
    }
    return;
  }
  // Only a regular file holds what was written; a FIFO or a device it went to stays as it is.
  FileInfo open_info;
  if (!DescribeFile(fd, open_info) || open_info.kind != FileKind::kRegular) return;
  // Emptied first, so that no partial content survives under another name of the same file.
  EmptyFile(fd);
  const char* const target = partial_target;
  const char* const path = target != nullptr ? target : name;
  if (DescribePath(path, info) && SameFile(info.id, open_info.id)) RemoveFile(path);
}

}  // namespace seriesgen
