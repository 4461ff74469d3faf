// The registry of what the cleanup after an interruption works on, and the cleanup itself.
// Everything the cleanup calls may run in a signal handler.
#include "interrupt.h"

#include <atomic>

#include "directories.h"
#include "standard_output.h"

namespace seriesgen {

namespace {

// What the cleanup works on. The handlers read it at any moment: each field is a lock-free
// atomic, and a file is named before its descriptor is given.
struct Registry {
  std::atomic<const char*> name{nullptr};    // of the output file being written
  std::atomic<const char*> target{nullptr};  // the file a symbolic link under the name leads to
  std::atomic<int> fd{-1};                   // once the output file is this run's
  std::atomic<const StandardOutput*> out{nullptr};
  std::atomic<const StandardOutput*> manifest{nullptr};
  std::atomic<MadeDirectories> made{0};         // of the output's directory, for it
  std::atomic<const char*> locked{nullptr};     // the directory the run locks
  std::atomic<MadeDirectories> locked_made{0};  // of it, by the run
  FileId table;
  FileId template_file;

  bool IsInput(FileId id) const { return SameFile(id, table) || SameFile(id, template_file); }
};

static_assert(std::atomic<const char*>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free &&
                  std::atomic<MadeDirectories>::is_always_lock_free,
              "a signal handler may read only lock-free atomics");

Registry registry;

// Empties and removes the output file being written, leaving a symbolic link that led to it.
void RemoveOutput() {
  const char* const name = registry.name;
  if (name == nullptr) return;
  const int fd = registry.fd;
  if (fd < 0) {
    // Not known to be ours yet: an existing file is still as it was, and only an empty regular
    // file under the name itself can be one that this run has just created.
    const Result<FileInfo> info = DescribePath(name, false);
    if (info.ok() && info->kind == FileKind::kRegular && info->stamp.size == 0 &&
        !registry.IsInput(info->id)) {
      RemoveFile(name).IgnoreError();
    }
    return;
  }
  // Only a regular file holds what was written; a FIFO or a device it went to stays as it is.
  const Result<FileInfo> open_info = DescribeFile(fd);
  if (!open_info.ok() || open_info->kind != FileKind::kRegular) return;
  // Emptied first, so that no partial content survives under another name of the same file.
  EmptyFile(fd).IgnoreError();
  const char* const target = registry.target;
  const char* const path = target != nullptr ? target : name;
  const Result<FileInfo> info = DescribePath(path);
  if (info.ok() && SameFile(info->id, open_info->id)) RemoveFile(path).IgnoreError();
}

// The lock file goes before the directory that holds it, which may then be empty.
void CleanUp() {
  RemoveOutput();
  if (const char* const name = registry.name; name != nullptr && registry.made != 0) {
    RemoveMadeDirectories(DirectoryOf(name), registry.made);
  }
  RemoveLockFiles();
  if (const char* const locked = registry.locked; locked != nullptr) {
    RemoveMadeDirectories(locked, registry.locked_made);
  }
  if (const StandardOutput* out = registry.out) out->WritePending();
  if (const StandardOutput* manifest = registry.manifest) manifest->WritePending();
}

}  // namespace

void InstallInterruptCleanup(FileId table, FileId template_file, const StandardOutput& out,
                             const StandardOutput* manifest) {
  registry.table = table;
  registry.template_file = template_file;
  registry.out = &out;
  registry.manifest = manifest;
  InstallInterruptHandlers(CleanUp);
}

void CleanUpManifestToo(const StandardOutput& manifest) { registry.manifest = &manifest; }

void EndInterruptCleanup() {
  registry.out = nullptr;
  registry.manifest = nullptr;
  registry.locked = nullptr;
}

void MadeLockedDirectory(const std::string& path, MadeDirectories made) {
  registry.locked_made = made;
  registry.locked = path.c_str();
}

PartialOutput::PartialOutput(const std::string& name) : name_(name) {
  registry.fd = -1;
  registry.target = nullptr;
  registry.made = 0;
  registry.name = name_.c_str();
}

PartialOutput::~PartialOutput() { Forget(); }

void PartialOutput::Own(int fd, const std::string& target) {
  target_ = target;
  registry.target = target_.empty() ? nullptr : target_.c_str();
  registry.fd = fd;
}

void PartialOutput::Made(MadeDirectories made) {
  made_ = made;
  registry.made = made;
}

void PartialOutput::Remove() {
  RemoveOutput();
  Abandon();
}

void PartialOutput::Abandon() {
  Forget();
  RemoveMadeDirectories(DirectoryOf(name_), made_);
}

void PartialOutput::Forget() {
  registry.name = nullptr;
  registry.fd = -1;
  registry.target = nullptr;
  registry.made = 0;
}

}  // namespace seriesgen
