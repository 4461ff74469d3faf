// The cleanup after an interruption: the output file being written is emptied and removed, so
// that no truncated file is left behind to pass for a whole one, and the names that standard
// output holds reach it. What the cleanup needs to know is kept in one registry, which the
// handlers may read at any moment.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform.h"
#include "files/directories.h"
#include "files/template_tree.h"
#include "records/run_summary.h"

namespace seriesgen {

class StandardOutput;

// Has an interruption clean up and then end the process: table and template are the inputs,
// which no cleanup removes, and what out and the manifest, when there is one, hold is written.
void InstallInterruptCleanup(FileId table, FileId template_file, const StandardOutput& out,
                             const StandardOutput* manifest);
// The manifest, once it is open after the cleanup was installed.
void CleanUpManifestToo(const StandardOutput& manifest);
// Forgets standard output and the manifest, before they go away.
void EndInterruptCleanup();
// Has an interruption sum the run up, after the rest of its cleanup, as form words it; nullptr
// forgets the summary.
void SummarizeOnInterrupt(const RunSummary* summary, SummaryForm form = {});

// The directory that the run locks, of which the run made those that `made` tells; an
// interruption removes them where they are empty, once the lock file is gone. path must outlive
// the run.
void MadeLockedDirectory(const std::string& path, MadeDirectories made);

// The inputs besides the table and the template, which no cleanup removes: a tree's files.
// files must outlive the run.
void KeepInputs(const std::vector<FileId>& files);

// The row of a template tree being written, as the cleanup knows it: its directory, the tree's
// entries, and what the row did with each. Should the row not be finished, every file or link
// of the tree in its directory is removed but those that held their content before the row and
// were left as they were (so that no file of the row, new or old, stands without the rest), and
// never one reached through a link, nor an input, standard output or the manifest that the row
// did not create (a link is removed, never what it leads to); then
// the tree's directories that the row made, and then the directories made for the row's own
// directory, each where it is empty.
class PartialRow {
 public:
  PartialRow(const std::string& directory, const std::vector<TreeEntry>& entries);
  // Forgets the row.
  ~PartialRow();
  PartialRow(const PartialRow&) = delete;
  PartialRow& operator=(const PartialRow&) = delete;

  // The directories that `made` tells were made for the row's own directory.
  void MadeOwnDirectory(MadeDirectories made);
  // The directory is the row's to fill: until then, removing the row removes only the
  // directories made for it.
  void Own();
  // The tree's directory entries[entry] was made for the row.
  void MadeTreeDirectory(size_t entry);
  // The file entries[entry] was created for the row: it is the row's, whatever its identity
  // (an input removed meanwhile may have left it to the new file).
  void MadeFile(size_t entry);
  // The file or link entries[entry] held its content already and was left as it was.
  void LeftAsItWas(size_t entry);
  // Whether the row left its directory, and every file and link in it, as they were.
  bool Unchanged() const;
  // Whether the row's own directory was made for it, so that all in it is new.
  bool MadeItsDirectory() const { return (own_made_ & 1) != 0; }
  // Removes what the row leaves unfinished, as above, and forgets it.
  void Remove();
  // Forgets the row: it is whole.
  void Forget();

 private:
  const std::string directory_;
  const std::vector<TreeEntry>& entries_;
  std::vector<char> done_;  // by entry: 1 made, 2 left as it was
  MadeDirectories own_made_ = 0;
};

// The output file being written, as the cleanup knows it, from before it is opened until it is
// whole or removed; one exists at a time.
class PartialOutput {
 public:
  // Before the file is opened it may still be somebody else's: only an empty regular file under
  // the name itself, which this run may just have created, is removed then.
  explicit PartialOutput(const std::string& name);
  // Forgets the file.
  ~PartialOutput();
  PartialOutput(const PartialOutput&) = delete;
  PartialOutput& operator=(const PartialOutput&) = delete;

  // The file is this run's, open as fd; target is the path of the file a symbolic link under the
  // name leads to, or empty when the name is the file itself.
  void Own(int fd, const std::string& target);
  // The directories of the name's directory that `made` tells were made for it.
  void Made(MadeDirectories made);
  // Empties and removes the file, leaving a symbolic link that led to it, and forgets it; then
  // abandons it.
  void Remove();
  // The output is not written: it is forgotten, and the directories made for it are removed again
  // where they are left empty.
  void Abandon();
  // Forgets the file: it is whole, or not this run's to remove. Before its descriptor is closed,
  // or with the interruptions held from that close on, so that the cleanup never works on a
  // descriptor that is closed.
  void Forget();

 private:
  const std::string name_;
  std::string target_;
  MadeDirectories made_ = 0;
};

// The outputs that writer threads create and write, as the cleanup knows them, each in a slot of
// its own: registered by the main thread before its file is created, with the directories made
// for it, and forgotten by the main thread once it is settled. The cleanup removes every file
// registered, whole or not, as none is in the manifest yet, and then the directories made for
// them where they are left empty, the latest row's first. A writer's steps that change what the
// cleanup must do (the create, the close, the removal of a partial file) run each as one
// step that the cleanup waits for, and never once the cleanup has begun.
constexpr size_t kThreadOutputSlots = 4096;

// The output `name`, which must outlive the slot, of row `number`, whose directories are made
// next.
void RegisterThreadOutput(size_t slot, const char* name, long long number);
// The directories of the output's directory that `made` tells were made for it.
void ThreadOutputMade(size_t slot, MadeDirectories made);
// The output is settled, or undone: the cleanup leaves it alone.
void ForgetThreadOutput(size_t slot);

// A row of a tree that a writer thread fills, in place of an output file: its directory, which
// must outlive the slot, made afresh for it (ThreadOutputMade tells the directories made, the
// row's own first), the tree's entries, and by entry whether the writer made it (done, which
// must outlive the slot too). The cleanup removes what the writer made in it, the deepest first,
// and then the directories made for it, where left empty.
void RegisterThreadRow(size_t slot, const char* directory, long long number,
                       const std::vector<TreeEntry>& entries, char* done);
// Removes what the writer made in the row in slot, whose writer is through with it; its
// directories stay.
void RemoveThreadRowEntries(size_t slot);

// A writer's step on the output in slot, for its life: go() is false, and nothing may be done,
// once the cleanup has begun.
class ThreadOutputStep {
 public:
  explicit ThreadOutputStep(size_t slot);
  ~ThreadOutputStep();
  ThreadOutputStep(const ThreadOutputStep&) = delete;
  ThreadOutputStep& operator=(const ThreadOutputStep&) = delete;
  bool go() const { return go_; }
  // The file is created, open as fd.
  void Opened(int fd);
  // The file is closed: whole, or else to be removed in this step.
  void Closed(bool whole);
  // Empties and removes the file, which is open, and forgets it.
  void RemoveFile();
  // The entry of the tree's row was made by the writer.
  void Placed(size_t entry);
  // Removes what the writer made in the tree's row.
  void RemoveRowEntries();

 private:
  size_t slot_;
  bool go_;
};

}  // namespace seriesgen
