// A hash table of file identities in 256 parts, each open addressing with linear probing.
#include "files/written_outputs.h"

#include <algorithm>

namespace seriesgen {

namespace {

constexpr int kNumberBits = 48;
constexpr uint64_t kNumberMask = (uint64_t{1} << kNumberBits) - 1;
constexpr size_t kFirstSize = 8;

// A mix of the index's bits, so that the inodes of one directory, which often follow each other,
// spread over the table: the top byte picks the part, the rest the slot in it. The volume is left
// out, as SameFile may take two volumes for one.
uint64_t Hash(uint64_t index) {
  uint64_t x = index + 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

}  // namespace

int WrittenOutputs::VolumeOf(uint64_t volume) const {
  const auto found = std::find(volumes_.begin(), volumes_.end(), volume);
  return found == volumes_.end() ? -1 : static_cast<int>(found - volumes_.begin());
}

void WrittenOutputs::Put(Part& part, uint64_t hash, Slot slot) {
  for (size_t i = (hash & 0x00FFFFFFFFFFFFFFULL) % part.size();; i = (i + 1) % part.size()) {
    if (part[i].volume_and_number == 0) {
      part[i] = slot;
      return;
    }
  }
}

// Grows by half once the part is four fifths full, so that it stays more than half full.
void WrittenOutputs::Grow(Part& part) {
  Part grown(part.empty() ? kFirstSize : part.size() + part.size() / 2);
  for (const Slot& slot : part) {
    if (slot.volume_and_number == 0) continue;
    Put(grown, Hash(slot.index), slot);
  }
  part.swap(grown);
}

void WrittenOutputs::Add(FileId id, long long number) {
  if (Find(id)) return;
  int volume = VolumeOf(id.volume);
  // More volumes than the slots can tell, or a number past 2^48, are beyond any series.
  if (volume < 0 && volumes_.size() < 0xFFFF) {
    volume = static_cast<int>(volumes_.size());
    volumes_.push_back(id.volume);
  }
  if (volume < 0 || static_cast<uint64_t>(number) > kNumberMask) return;
  const uint64_t hash = Hash(id.index);
  const size_t which = hash >> 56;
  Part& part = parts_[which];
  if ((used_[which] + 1) * 5 > part.size() * 4) Grow(part);
  Put(part, hash,
      {id.index, (static_cast<uint64_t>(volume) << kNumberBits) | static_cast<uint64_t>(number)});
  ++used_[which];
  ++count_;
}

std::optional<long long> WrittenOutputs::Find(FileId id) const {
  if (count_ == 0) return std::nullopt;
  const uint64_t hash = Hash(id.index);
  const Part& part = parts_[hash >> 56];
  if (part.empty()) return std::nullopt;
  for (size_t i = (hash & 0x00FFFFFFFFFFFFFFULL) % part.size();; i = (i + 1) % part.size()) {
    const Slot& slot = part[i];
    if (slot.volume_and_number == 0) return std::nullopt;
    const FileId kept = {volumes_[slot.volume_and_number >> kNumberBits], slot.index};
    if (SameFile(kept, id)) return static_cast<long long>(slot.volume_and_number & kNumberMask);
  }
}

}  // namespace seriesgen
