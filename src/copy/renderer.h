// How the series' templates are rendered: the plans of the placeholders in the template, or in
// each file of a tree, recorded by the first copy of each and read by the rest; the scan of the
// placeholders; the reach that a template's reader must have; and the bits that a file written
// over is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/platform.h"
#include "copy/copy.h"

namespace seriesgen {

struct Renderer {
  Occurrences plan;  // of the placeholders in the template, from the first file copied whole
  // The scan of the placeholders, built once they are known, for every copy of the run; and the
  // scan of a copy, which replaces nothing.
  PlaceholderScan scan;
  PlaceholderScan no_scan;
  // With -T, by entry: the plan of each file that is rendered or copied; whether the
  // placeholders that occur nowhere were told.
  std::vector<Occurrences> tree_plans;
  bool tree_warned = false;
  size_t template_reach = 0;  // that a template's reader must have, once the placeholders are known
  uint32_t creation_mask = CreationMask();  // of the process, taken once
};

}  // namespace seriesgen
