// What a run changes as it goes, from the command line to the last output file: the inputs being
// read, standard output and the manifest, the columns, the plan of the template, the writer, and
// what is known of the outputs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "copy.h"
#include "line_reader.h"
#include "platform.h"
#include "row_splitter.h"
#include "span_writer.h"
#include "standard_output.h"

namespace seriesgen {

// Which column of a row each placeholder takes, once the command line or the table's header
// has told.
struct Layout {
  std::vector<std::string> Placeholders;
  std::vector<size_t> ColumnOf;  // by placeholder
  size_t Columns = 1;            // that a row must have
  Separator Delimiter;
};

struct RunState {
  StandardOutput Out{1};
  std::unique_ptr<StandardOutput> Manifest;  // when one is written
  FileInfo ManifestFile;                     // what the manifest's name led to, when it exists
  // The manifest's file, when it is one that an output's name can lead to (a regular file or a
  // FIFO, as standard output's is).
  std::optional<FileId> ManifestId;
  bool ManifestRefused = false;   // a dry run found that it must not be written
  bool ManifestReadable = false;  // open to be compared with what it is given
  std::unique_ptr<LineReader> Table;
  std::unique_ptr<LineReader> Template;
  Layout Columns;
  Occurrences Plan;  // of the placeholders in the template, from the first file copied whole
  // The scan of the placeholders, built once they are known, for every copy of the run.
  PlaceholderScan Scan;
  SpanWriter Writer;
  bool OutputsExist = false;  // the last output existed already, so this one likely does too
  FileId OutputDirId;         // of the directory the outputs go into
  // The outputs written so far that have other names too (links), with their numbers.
  std::vector<std::pair<FileId, long long>> Aliased;

  bool IsInput(FileId id) const {
    return SameFile(id, Table->id()) || SameFile(id, Template->id());
  }
  bool IsManifest(FileId id) const { return ManifestId.has_value() && SameFile(id, *ManifestId); }
  // Writes what standard output and the manifest hold, before the run may wait.
  void FlushRecords() {
    Out.Flush();
    if (Manifest) Manifest->Flush();
  }
};

}  // namespace seriesgen
