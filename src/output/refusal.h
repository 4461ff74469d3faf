// What a file must not be written as, an output or the manifest: an input, standard output or
// the manifest.
#pragma once

#include <string_view>

#include "base/platform.h"
#include "files/inputs.h"
#include "records/records.h"

namespace seriesgen {

// Why a file must not be written, as an output or as the manifest.
enum class Refusal { kNone, kInput, kStandardOutput, kManifest };

// The words of a refusal, after "Unable to create NAME: ".
std::string_view RefusalText(Refusal refusal);

// What the file id must not be written as.
Refusal RefusalOf(const Inputs& inputs, const Records& records, FileId id);

}  // namespace seriesgen
