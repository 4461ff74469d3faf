// What an output or the manifest must not be.
#include "output/refusal.h"

namespace seriesgen {

Refusal RefusalOf(const Inputs& inputs, const Records& records, FileId id) {
  if (inputs.IsInput(id)) return Refusal::kInput;
  if (records.out.GoesTo(id)) return Refusal::kStandardOutput;
  if (records.manifest_id && SameFile(id, *records.manifest_id)) return Refusal::kManifest;
  return Refusal::kNone;
}

}  // namespace seriesgen
