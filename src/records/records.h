// What the run records as it goes: standard output, where each output is announced and each
// failure told, and the manifest, when one is written.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/platform.h"
#include "records/manifest.h"
#include "records/standard_output.h"

namespace seriesgen {

struct Records {
  StandardOutput out{1};
  std::unique_ptr<seriesgen::Manifest> manifest;  // when one is written
  // The manifest's file, when it is one that an output's name can lead to; a dry run knows it
  // without opening it.
  std::optional<FileId> manifest_id;
  std::string manifest_path;  // in a dry run, the manifest's path, by its key (NameKey)

  // Before an output is written, cut or removed: a manifest compared so far is cut first, by a
  // cut that is done before the output changes, so that no row of it is left that describes
  // what the output held.
  void BeforeOutputChanges() {
    if (manifest) manifest->CutAtFirstDifference();
  }
  // Writes what standard output and the manifest hold, before the run may wait.
  void FlushRecords() {
    out.Flush();
    if (manifest) manifest->Flush();
  }
};

}  // namespace seriesgen
