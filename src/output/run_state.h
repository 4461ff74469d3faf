// What a run changes as it goes, from the command line to the last output file: the inputs being
// read, standard output and the manifest, the plan of the template, the sink, and what is known
// of the outputs.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/platform.h"
#include "copy/copy.h"
#include "base/line_reader.h"
#include "copy/span_writer.h"
#include "files/directories.h"
#include "files/template_tree.h"
#include "files/written_outputs.h"
#include "records/manifest.h"
#include "records/standard_output.h"

namespace seriesgen {

// Why a file must not be written, as an output or as the manifest.
enum class Refusal { kNone, kInput, kStandardOutput, kManifest };

// The words of a refusal, after "Unable to create NAME: ".
std::string_view RefusalText(Refusal refusal);

struct RunState {
  StandardOutput Out{1};
  std::unique_ptr<LineReader> Table;
  std::unique_ptr<LineReader> Template;
  std::unique_ptr<seriesgen::Manifest> Manifest;  // when one is written
  // The manifest's file, when it is one that an output's name can lead to; a dry run knows it
  // without opening it.
  std::optional<FileId> ManifestId;
  Occurrences Plan;  // of the placeholders in the template, from the first file copied whole
  // The scan of the placeholders, built once they are known, for every copy of the run.
  PlaceholderScan Scan;
  SpanWriter Writer;
  bool OutputsExist = false;  // the last output existed already, so this one likely does too
  FileId OutputDirId;         // of the directory the outputs go into
  // The directory that the run locks, and those of its path that the run made.
  std::string LockedDirectory;
  MadeDirectories LockedMade = 0;
  // The outputs written so far that were opened where a file may have been already, by their
  // files, with their numbers: a later output that is one of them is refused. An output that the
  // exclusive open created is new, and a later name can reach it only through a link, which is
  // judged by where it leads; but with a pattern two rows may get one name, and every output is
  // kept.
  WrittenOutputs Written;
  // With a pattern: the column of the row that each of its values takes, in order, and the
  // directory of the last output's name.
  std::vector<size_t> NameSlots;
  std::string LastDirectory;
  // The directories of the last output's name, from the one that holds its number down, were made
  // by this run.
  bool LastDirectoryMade = false;
  int64_t Start = FileTimeNow();  // of the run, as files' times are told
  // The numbers of the outputs so far that are not whole (a row that did not fit, an output that
  // failed), in order: a link to one of them leads to no output of this run.
  std::vector<long long> Unwritten;
  // With a selection and a pattern whose names may repeat: by a hash of each name's key, the
  // first row that had it, passed over or selected, of those that are not unwritten.
  std::unordered_map<size_t, long long> Named;
  // With -T: the tree; by entry, the reader and the plan of each file that is rendered or
  // copied; the identities of its files, which are inputs; the scan of a copy, which replaces
  // nothing; the last directory above a row's found outside the tree; whether the placeholders
  // that occur nowhere were told.
  struct TreeFile {
    std::string path;
    bool held = false;  // read once and held whole; else opened again for each row
    std::unique_ptr<LineReader> reader;
    Occurrences plan;
  };
  TemplateTree Tree;
  std::vector<TreeFile> TreeFiles;
  std::vector<FileId> TreeInputs;
  PlaceholderScan NoScan;
  std::string OutsideTree;
  bool TreeWarned = false;
  size_t TemplateReach = 0;  // that a template's reader must have, once the placeholders are known
  uint32_t CreationMask = seriesgen::CreationMask();  // of the process, taken once
  // In a dry run, the paths that the outputs so far would be written at, and the manifest's, by
  // their keys (NameKey).
  std::unordered_map<std::string, long long> Previewed;
  std::string ManifestPath;

  // What the file id must not be written as: an input, standard output or the manifest.
  Refusal RefusalOf(FileId id) const {
    if (IsInput(id)) return Refusal::kInput;
    if (Out.GoesTo(id)) return Refusal::kStandardOutput;
    if (ManifestId && SameFile(id, *ManifestId)) return Refusal::kManifest;
    return Refusal::kNone;
  }
  bool IsInput(FileId id) const {
    if ((Table && SameFile(id, Table->id())) || (Template && SameFile(id, Template->id()))) {
      return true;
    }
    return std::any_of(TreeInputs.begin(), TreeInputs.end(),
                       [&](FileId input) { return SameFile(id, input); });
  }
  // Keeps the row as the first that has the name, unless an earlier one has it that is not
  // unwritten; and the number of that earlier row, if one has the name.
  void KeepName(const std::string& name, long long number) {
    const auto [kept, added] = Named.emplace(NameHash(name), number);
    if (!added && IsUnwritten(kept->second)) kept->second = number;
  }
  std::optional<long long> FirstWithName(const std::string& name) const {
    if (Named.empty()) return std::nullopt;
    const auto kept = Named.find(NameHash(name));
    if (kept == Named.end() || IsUnwritten(kept->second)) return std::nullopt;
    return kept->second;
  }
  // Whether output `number` is among those that are not whole.
  bool IsUnwritten(long long number) const {
    return std::binary_search(Unwritten.begin(), Unwritten.end(), number);
  }
  // Before an output is written, cut or removed: a manifest compared so far is cut first, by a
  // cut that is done before the output changes, so that no row of it is left that describes
  // what the output held.
  void BeforeOutputChanges() {
    if (Manifest) Manifest->CutAtFirstDifference();
  }
  // Writes what standard output and the manifest hold, before the run may wait.
  void FlushRecords() {
    Out.Flush();
    if (Manifest) Manifest->Flush();
  }
  // Names that the system takes for one have one hash.
  static size_t NameHash(const std::string& name) {
    return std::hash<std::string>{}(NameKey(name));
  }
};

}  // namespace seriesgen
