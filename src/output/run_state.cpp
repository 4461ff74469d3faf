// The words of what an output or the manifest must not be.
#include "output/run_state.h"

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

}  // namespace seriesgen
