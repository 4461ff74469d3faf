// The files that this run's outputs were written to, by identity, with their numbers, so that a
// later output that leads to one of them is refused. A run that names its outputs by a pattern
// keeps every output here, so a file costs 16 bytes in a table that is at least half full: at
// most 32 bytes an output, and never twice that while the table grows, as it grows one of 256
// parts at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/platform.h"

namespace seriesgen {

class WrittenOutputs {
 public:
  // Keeps the file of output `number`; a file kept already keeps its first number.
  void Add(FileId id, long long number);
  // The number of the output written to the file, if one was.
  std::optional<long long> Find(FileId id) const;
  bool empty() const { return count_ == 0; }

 private:
  // A file's index, and its volume's place among the volumes seen with its number beside it
  // (the volume in the top 16 bits); 0 is a free slot, as every number is at least 1.
  struct Slot {
    uint64_t index = 0;
    uint64_t volume_and_number = 0;
  };
  using Part = std::vector<Slot>;

  // The place of a volume among those seen, or -1.
  int VolumeOf(uint64_t volume) const;
  static void Put(Part& part, uint64_t hash, Slot slot);
  static void Grow(Part& part);

  std::array<Part, 256> parts_;
  std::array<uint32_t, 256> used_ = {};
  std::vector<uint64_t> volumes_;
  uint64_t count_ = 0;
};

}  // namespace seriesgen
