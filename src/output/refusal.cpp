// What an output or the manifest must not be, and its words.
#include "output/refusal.h"

namespace seriesgen {

std::string_view RefusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::kInput:
      return "it is an input file";
    case Refusal::kStandardOutput:
      return "it is standard output";
    case Refusal::kManifest:
      return "it is the manifest";
    case Refusal::kNone:
      break;
  }
  return {};
}

Refusal RefusalOf(const Inputs& inputs, const Records& records, FileId id) {
  if (inputs.IsInput(id)) return Refusal::kInput;
  if (records.out.GoesTo(id)) return Refusal::kStandardOutput;
  if (records.manifest_id && SameFile(id, *records.manifest_id)) return Refusal::kManifest;
  return Refusal::kNone;
}

}  // namespace seriesgen
