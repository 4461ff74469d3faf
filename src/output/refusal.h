// What a file must not be written as, an output or the manifest: an input, standard output or
// the manifest.
#pragma once

#include "base/platform.h"
#include "files/inputs.h"
#include "records/records.h"
#include "records/report.h"

namespace seriesgen {

// What the file id must not be written as; the report words it.
Refusal RefusalOf(const Inputs& inputs, const Records& records, FileId id);

}  // namespace seriesgen
