// What the run records as it goes: standard output, where each output is announced and each
// failure told, and the manifest, when one is written.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/platform.h"
#include "records/manifest.h"
#include "records/run_summary.h"
#include "records/standard_output.h"

namespace seriesgen {

struct Records {
  // Where each output is announced and each failure told: on standard output as the run has
  // always told them, the name before the output is written and the message after it; with
  // messages_on_error, the messages go to standard error and a name reaches standard output only
  // once its output is whole; with changed_only, only once it is known to be created or changed,
  // and a failed output's name is told before its message. Set before the first line is told.
  void Configure(bool messages_on_error, bool changed_only);
  // The name of the output that a row is about to write.
  void Announce(const std::string& name);
  // The output announced is whole: changed when this run created it or changed its bytes.
  void Whole(bool changed);
  // The row's output failed, or the row does not fit: message tells why.
  void Failed(long long row, std::string_view message);
  // A message of the run, after the output announced, if any.
  void Tell(std::string_view message);
  // The output `name`, which a writer thread created, is whole: its name is told at once, in the
  // step that lists it in the manifest, as it is created. MakeRoomFor first makes room for the
  // name, so that telling it writes nothing: an interruption held around that step cannot wait
  // on a reader.
  void MakeRoomFor(const std::string& name) { out.MakeRoom(name.size()); }
  void CreatedWhole(const std::string& name) {
    out.Append(name);
    summary.Whole(true);
  }

  StandardOutput out{1};
  std::unique_ptr<seriesgen::Manifest> manifest;  // when one is written
  // The manifest's file, when it is one that an output's name can lead to; a dry run knows it
  // without opening it.
  std::optional<FileId> manifest_id;
  std::string manifest_path;  // in a dry run, the manifest's path, by its key (NameKey)
  RunSummary summary;
  ProgressLine progress;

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

 private:
  // The name announced, told once its output's outcome is known; held only when names wait.
  void TellHeldName(bool told);
  bool names_wait_ = false;
  bool messages_on_error_ = false;
  bool changed_only_ = false;
  std::string held_name_;
  bool holding_ = false;
};

}  // namespace seriesgen
