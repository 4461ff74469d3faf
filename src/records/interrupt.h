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

}  // namespace seriesgen
