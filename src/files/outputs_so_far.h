// What the run knows of the outputs of the series so far: where they go and since when, those
// written, those that are not whole, the names of the rows kept for a selection, and in a dry run
// the paths they would be written at. Every row reads it, and adds its own output.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/platform.h"
#include "files/written_outputs.h"

namespace seriesgen {

struct OutputsSoFar {
  FileId output_dir_id;           // of the directory the outputs go into
  int64_t start = FileTimeNow();  // of the run, as files' times are told
  bool outputs_exist = false;     // the last output existed already, so this one likely does too
  // The outputs written so far that were opened where a file may have been already, by their
  // files, with their numbers: a later output that is one of them is refused. An output that the
  // exclusive open created is new, and a later name can reach it only through a link, which is
  // judged by where it leads; but with a pattern two rows may get one name, and every output is
  // kept.
  WrittenOutputs written;
  // The numbers of the outputs so far that are not whole (a row that did not fit, an output that
  // failed), in order: a link to one of them leads to no output of this run.
  std::vector<long long> unwritten;
  // With a selection and a pattern whose names may repeat: by a hash of each name's key, the
  // first row that had it, passed over or selected, of those that are not unwritten.
  std::unordered_map<size_t, long long> named;
  // In a dry run, the paths that the outputs so far would be written at, by their keys (NameKey).
  std::unordered_map<std::string, long long> previewed;

  // Keeps the row as the first that has the name, unless an earlier one has it that is not
  // unwritten; and the number of that earlier row, if one has the name.
  void KeepName(const std::string& name, long long number) {
    const auto [kept, added] = named.emplace(NameHash(name), number);
    if (!added && IsUnwritten(kept->second)) kept->second = number;
  }
  std::optional<long long> FirstWithName(const std::string& name) const {
    if (named.empty()) return std::nullopt;
    const auto kept = named.find(NameHash(name));
    if (kept == named.end() || IsUnwritten(kept->second)) return std::nullopt;
    return kept->second;
  }
  // Whether output `number` is among those that are not whole.
  bool IsUnwritten(long long number) const {
    return std::binary_search(unwritten.begin(), unwritten.end(), number);
  }
  // Names that the system takes for one have one hash.
  static size_t NameHash(const std::string& name) {
    return std::hash<std::string>{}(NameKey(name));
  }
};

}  // namespace seriesgen
