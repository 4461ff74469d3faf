// The manifest: a CSV that records the number, the name and the values of each whole output, so
// that a job of an array finds its parameters. It is part of the series: locked beside the output
// directory, emptied or compared only once the run knows its columns, and never left holding a
// torn row.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform.h"
#include "base/result.h"
#include "records/standard_output.h"
#include "rows/row.h"

namespace seriesgen {

class Manifest {
 public:
  // Opens the file named without emptying it, for reading too when compare asks for it, and
  // describes it. What it is must still be checked: the caller knows what a file must not be.
  static Result<std::unique_ptr<Manifest>> Open(const std::string& name, bool compare);
  Manifest(const Manifest&) = delete;
  Manifest& operator=(const Manifest&) = delete;

  const std::string& name() const { return name_; }
  const FileInfo& info() const { return info_; }
  // The file that an output's name can lead to: a regular file or a FIFO, as standard output's.
  std::optional<FileId> id() const;

  // Locks a regular file against other runs that write it, on its own descriptor, so that two
  // spellings of its name agree. Anything else (a FIFO, a device) is not locked.
  LockResult Lock(bool wait);

  // Writes the header line, of the number, the file and each placeholder. What the file held is
  // dropped here, once the run knows its columns: a regular file is emptied, or with compare
  // kept where it holds the same bytes; anything else is written as it is.
  Result<void> Start(const std::vector<std::string>& placeholders);

  // Makes room for row in the buffer, writing what it holds if need be, so that adding it then
  // writes nothing: an interruption held around that cannot wait on a reader.
  void MakeRoom(std::string_view row) { stream_.MakeRoom(row.size()); }
  // Puts the row of a whole output into the buffer; Flush and Close write it.
  void Add(std::string_view row) { stream_.Append(row); }
  // Writes what is buffered once it is due, as standard output does.
  void FlushIfDue() { stream_.FlushIfDue(); }
  void Flush() { stream_.Flush(); }
  // An output is about to be written, cut or removed, so that a row that the file holds of it,
  // or of a later one, may no longer describe it: compared so far, the file is cut at its first
  // difference from the rows, with them up to there kept.
  void CutAtFirstDifference() { stream_.CutAtFirstDifference(); }
  const StandardOutput& stream() const { return stream_; }

  // Writes what is buffered and closes the file: the first error since the start, if any. A
  // regular file whose writing failed is cut back to its last whole row.
  Result<void> Close();

 private:
  Manifest(std::string name, int fd, const FileInfo& info, bool readable);

  std::string name_;
  FileInfo info_;
  bool readable_;
  StandardOutput stream_;
};

// The manifest's row of an output.
std::string ManifestRow(long long number, std::string_view file,
                        const std::vector<std::string_view>& values);

// Lists the output `name` of row in the manifest, when there is one, and has the cleanup forget
// it (`partial`, a PartialOutput or a PartialRow), in one step with the interruptions held, so
// that an interrupted run's manifest lists exactly the whole outputs. The manifest's row, and
// room for it, are made before that step, so that nothing in it writes or waits on a reader.
// finish, called first in the step, ends the output and tells whether it is whole: one that is
// not is forgotten all the same, and not listed.
template <class Partial, class Finish>
void ListWholeOutput(Manifest* manifest, const Row& row, std::string_view name, Partial& partial,
                     Finish finish) {
  std::string listed;
  if (manifest != nullptr) {
    listed = ManifestRow(row.number, name, row.values);
    manifest->MakeRoom(listed);
  }
  const HeldInterruptions held;
  if (finish() && manifest != nullptr) manifest->Add(listed);
  partial.Forget();
}

}  // namespace seriesgen
