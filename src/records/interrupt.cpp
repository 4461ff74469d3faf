// The registry of what the cleanup after an interruption works on, and the cleanup itself.
// Everything the cleanup calls may run in a signal handler.
#include "records/interrupt.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "files/directories.h"
#include "records/standard_output.h"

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
  const std::vector<FileId>* inputs = nullptr;  // a tree's files, set before the handlers
  // The row of a tree being written: its directory, the tree's entries, what the row did with
  // each, and what was made for its own directory.
  std::atomic<const char*> row{nullptr};
  const std::vector<TreeEntry>* entries = nullptr;
  std::atomic<const char*> row_done{nullptr};
  std::atomic<MadeDirectories> row_directory_made{0};
  std::atomic<const RunSummary*> summary{nullptr};  // of a run summed up at its end
  SummaryForm summary_form;                         // set before the summary

  bool IsInput(FileId id) const {
    if (SameFile(id, table) || SameFile(id, template_file)) return true;
    if (inputs == nullptr) return false;
    for (const FileId input : *inputs) {
      if (SameFile(id, input)) return true;
    }
    return false;
  }
};

// An output of a writer thread, in its slot; the same rules hold. busy is set while the writer
// takes a step on it.
struct ThreadSlot {
  std::atomic<const char*> name{nullptr};
  std::atomic<long long> number{0};
  std::atomic<int> fd{-1};
  std::atomic<bool> closed{false};  // the file is whole and closed
  std::atomic<MadeDirectories> made{0};
  std::atomic<bool> busy{false};
  // Of a tree's row: the tree's entries, and by entry whether the writer made it.
  std::atomic<const std::vector<TreeEntry>*> entries{nullptr};
  std::atomic<char*> done{nullptr};
};

static_assert(std::atomic<long long>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may read only lock-free atomics");

ThreadSlot thread_slots[kThreadOutputSlots];
// The cleanup has begun: no writer takes another step. With busy, the order of the two stores
// and the two loads (each sequentially consistent) lets either the writer see that the cleanup
// has begun, or the cleanup see the step and wait for its end.
std::atomic<bool> cleaning{false};

static_assert(std::atomic<const char*>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free &&
                  std::atomic<MadeDirectories>::is_always_lock_free,
              "a signal handler may read only lock-free atomics");

Registry registry;

// Empties the output file open as fd, and removes it from path (target, the file a symbolic link
// under name leads to, when there is one, else name), where path is still that file. Only a
// regular file holds what was written; a FIFO or a device it went to stays as it is. Emptied
// first, so that no partial content survives under another name of the same file.
void RemoveOpenOutput(int fd, const char* name, const char* target) {
  const Result<FileInfo> open_info = DescribeFile(fd);
  if (!open_info.ok() || open_info->kind != FileKind::kRegular) return;
  EmptyFile(fd).IgnoreError();
  const char* const path = target != nullptr ? target : name;
  const Result<FileInfo> info = DescribePath(path);
  if (info.ok() && SameFile(info->id, open_info->id)) RemoveFile(path).IgnoreError();
}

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
  RemoveOpenOutput(fd, name, registry.target);
}

void RemoveRowEntries(const char* directory, const std::vector<TreeEntry>& entries,
                      const char* done, bool made_only, char* path, size_t room);

// The cleanup's paths are put together in a buffer of its own.
char cleanup_path[8192];

// What a writer made in a tree's row, in slot, and nothing else: until the main thread has made
// the row's directory, it may be one that was there, with files of its own.
void RemoveThreadRowEntries(const ThreadSlot& slot, char* path, size_t room) {
  const char* const directory = slot.name;
  const std::vector<TreeEntry>* const entries = slot.entries;
  if (directory != nullptr && entries != nullptr) {
    RemoveRowEntries(directory, *entries, slot.done, true, path, room);
  }
}

// The directory that holds the directories made for the output in slot: a tree's row's own.
std::string_view MadeBelow(const char* name, const ThreadSlot& slot) {
  return slot.entries != nullptr ? std::string_view(name) : DirectoryOf(name);
}

// Removes the files of the writer threads' outputs, and what they made in the rows of a tree,
// once no writer is in a step, and then the directories made for them, the latest row's first,
// as an earlier row's may hold a later one's.
void RemoveThreadOutputs() {
  cleaning.store(true);
  for (const ThreadSlot& slot : thread_slots) {
    while (slot.busy.load()) {
    }
  }
  for (const ThreadSlot& slot : thread_slots) {
    const char* const name = slot.name;
    if (name == nullptr) continue;
    if (slot.entries != nullptr) {
      RemoveThreadRowEntries(slot, cleanup_path, sizeof cleanup_path);
    } else if (const int fd = slot.fd; fd >= 0) {
      RemoveOpenOutput(fd, name, nullptr);
    } else if (slot.closed) {
      const Result<FileInfo> info = DescribePath(name, false);
      if (info.ok() && info->kind == FileKind::kRegular) RemoveFile(name).IgnoreError();
    }
  }
  for (long long below = LLONG_MAX;;) {
    const ThreadSlot* latest = nullptr;
    for (const ThreadSlot& slot : thread_slots) {
      if (slot.name == nullptr || slot.number >= below) continue;
      if (latest == nullptr || slot.number > latest->number) latest = &slot;
    }
    if (latest == nullptr) return;
    below = latest->number;
    if (const char* const name = latest->name)
      RemoveMadeDirectories(MadeBelow(name, *latest), latest->made);
  }
}

// The unfinished row of a tree: its files and links but those left as they were, never an
// input that the row did not create, the deepest first; the tree's directories it made; and
// those made for its own directory. The paths are put together in a buffer of the cleanup's own.
// Whether every directory between the row's directory and the entry at path is a directory of
// its own, no link: a link there could lead out of the row, into the tree or another row.
bool WithinTheRow(char* path, size_t row_length) {
  for (size_t i = row_length + 1; path[i] != '\0'; ++i) {
    if (path[i] != '/') continue;
    path[i] = '\0';
    const Result<FileInfo> info = DescribePath(path, false);
    path[i] = '/';
    if (!info.ok() || info->kind != FileKind::kDirectory) return false;
  }
  return true;
}

// What no cleanup removes: an input, and the files that standard output and the manifest are.
bool MustStay(FileId id) {
  if (registry.IsInput(id)) return true;
  const StandardOutput* const out = registry.out;
  const StandardOutput* const manifest = registry.manifest;
  return (out != nullptr && out->GoesTo(id)) || (manifest != nullptr && manifest->GoesTo(id));
}

// Removes the row's files and links in directory but those left as they were (with made_only,
// only those that it made), and the tree's directories that it made, putting each path together
// in path, of room bytes.
void RemoveRowEntries(const char* directory, const std::vector<TreeEntry>& entries,
                      const char* done, bool made_only, char* path, size_t room) {
  const size_t length = std::strlen(directory);
  for (size_t i = entries.size(); i-- > 0;) {
    const TreeEntry& entry = entries[i];
    if (length + 1 + entry.path.size() >= room) continue;
    std::memcpy(path, directory, length);
    path[length] = '/';
    std::memcpy(path + length + 1, entry.path.data(), entry.path.size());
    path[length + 1 + entry.path.size()] = '\0';
    if (!WithinTheRow(path, length)) continue;
    if (entry.kind == TreeEntry::Kind::kDirectory) {
      if (done[i] == 1) RemoveEmptyDirectory(path).IgnoreError();
      continue;
    }
    if (done[i] == 2 || (made_only && done[i] != 1)) continue;
    // A link is removed, never what it leads to, wherever it leads: one that the row made to a
    // file of the tree is the row's as much as its files are.
    const Result<FileInfo> info = DescribePath(path, false);
    if (!info.ok() || (done[i] != 1 && MustStay(info->id))) continue;
    if (info->kind == FileKind::kRegular || info->kind == FileKind::kLink) {
      RemoveFile(path).IgnoreError();
    }
  }
}

void RemoveRow() {
  const char* const directory = registry.row;
  const std::vector<TreeEntry>* const entries = registry.entries;
  const char* const done = registry.row_done;
  if (directory == nullptr) return;
  if (entries != nullptr && done != nullptr) {
    RemoveRowEntries(directory, *entries, done, false, cleanup_path, sizeof cleanup_path);
  }
  RemoveMadeDirectories(directory, registry.row_directory_made);
}

// The summary of the run so far, put together in a buffer of the cleanup's own and written as it
// fills.
void TellSummary() {
  const RunSummary* const summary = registry.summary;
  if (summary == nullptr) return;
  static char line[4096];
  size_t used = 0;
  const auto put = [&used](std::string_view piece) {
    while (!piece.empty()) {
      if (used == sizeof line) {
        WriteStandardError({line, used});
        used = 0;
      }
      const size_t part = std::min(piece.size(), sizeof line - used);
      std::memcpy(line + used, piece.data(), part);
      used += part;
      piece.remove_prefix(part);
    }
  };
  summary->Write(registry.summary_form, true, put);
  put("\n");
  WriteStandardError({line, used});
}

// The lock file goes before the directory that holds it, which may then be empty.
void CleanUp() {
  RemoveThreadOutputs();
  RemoveOutput();
  RemoveRow();
  if (const char* const name = registry.name; name != nullptr && registry.made != 0) {
    RemoveMadeDirectories(DirectoryOf(name), registry.made);
  }
  RemoveLockFiles();
  if (const char* const locked = registry.locked; locked != nullptr) {
    RemoveMadeDirectories(locked, registry.locked_made);
  }
  ClearProgressLine();
  if (const StandardOutput* out = registry.out) out->WritePending();
  if (const StandardOutput* manifest = registry.manifest) manifest->WritePending();
  TellSummary();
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

void SummarizeOnInterrupt(const RunSummary* summary, SummaryForm form) {
  registry.summary = nullptr;
  registry.summary_form = form;
  registry.summary = summary;
}

void KeepInputs(const std::vector<FileId>& files) { registry.inputs = &files; }

PartialRow::PartialRow(const std::string& directory, const std::vector<TreeEntry>& entries)
    : directory_(directory), entries_(entries), done_(entries.size(), 0) {
  registry.row = nullptr;
  registry.entries = &entries;
  registry.row_done = nullptr;
  registry.row_directory_made = 0;
  registry.row = directory_.c_str();
}

void PartialRow::Own() { registry.row_done = done_.data(); }

PartialRow::~PartialRow() { Forget(); }

void PartialRow::MadeOwnDirectory(MadeDirectories made) {
  own_made_ = made;
  registry.row_directory_made = made;
}

void PartialRow::MadeTreeDirectory(size_t entry) { done_[entry] = 1; }

void PartialRow::MadeFile(size_t entry) { done_[entry] = 1; }

void PartialRow::LeftAsItWas(size_t entry) { done_[entry] = 2; }

// A directory of the tree that was there is left as it was; a file or link only where it held
// its content already.
bool PartialRow::Unchanged() const {
  if (MadeItsDirectory()) return false;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const bool directory = entries_[i].kind == TreeEntry::Kind::kDirectory;
    if (directory ? done_[i] == 1 : done_[i] != 2) return false;
  }
  return true;
}

void PartialRow::Remove() {
  RemoveRow();
  Forget();
}

void PartialRow::Forget() {
  registry.row = nullptr;
  registry.row_done = nullptr;
}

void EndInterruptCleanup() {
  registry.out = nullptr;
  registry.manifest = nullptr;
  registry.locked = nullptr;
  registry.inputs = nullptr;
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

void RegisterThreadOutput(size_t slot, const char* name, long long number) {
  ThreadSlot& at = thread_slots[slot];
  at.entries = nullptr;
  at.fd = -1;
  at.closed = false;
  at.made = 0;
  at.number = number;
  at.name = name;
}

void RegisterThreadRow(size_t slot, const char* directory, long long number,
                       const std::vector<TreeEntry>& entries, char* done) {
  ThreadSlot& at = thread_slots[slot];
  at.name = nullptr;
  at.done = done;
  at.entries = &entries;
  at.made = 0;
  at.number = number;
  at.name = directory;
}

// The paths are put together on the stack: a writer's step allocates nothing, as the main
// thread may hold the allocator's lock when an interruption has it wait for the step.
void RemoveThreadRowEntries(size_t slot) {
  char path[sizeof cleanup_path];
  RemoveThreadRowEntries(thread_slots[slot], path, sizeof path);
}

void ThreadOutputMade(size_t slot, MadeDirectories made) { thread_slots[slot].made = made; }

void ForgetThreadOutput(size_t slot) { thread_slots[slot].name = nullptr; }

ThreadOutputStep::ThreadOutputStep(size_t slot) : slot_(slot) {
  ThreadSlot& at = thread_slots[slot_];
  at.busy.store(true);
  go_ = !cleaning.load();
  if (!go_) at.busy.store(false);
}

ThreadOutputStep::~ThreadOutputStep() {
  if (go_) thread_slots[slot_].busy.store(false);
}

void ThreadOutputStep::Opened(int fd) { thread_slots[slot_].fd = fd; }

void ThreadOutputStep::Closed(bool whole) {
  ThreadSlot& at = thread_slots[slot_];
  at.closed = whole;
  at.fd = -1;
}

void ThreadOutputStep::Placed(size_t entry) { thread_slots[slot_].done.load()[entry] = 1; }

// Whatever the writer made goes, and done says so, for the cleanup and for the main thread's undo.
void ThreadOutputStep::RemoveRowEntries() {
  RemoveThreadRowEntries(slot_);
  const ThreadSlot& at = thread_slots[slot_];
  std::fill_n(at.done.load(), at.entries.load()->size(), 0);
}

void ThreadOutputStep::RemoveFile() {
  ThreadSlot& at = thread_slots[slot_];
  RemoveOpenOutput(at.fd, at.name, nullptr);
  at.fd = -1;
}

}  // namespace seriesgen
