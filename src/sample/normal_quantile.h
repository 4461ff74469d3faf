// The standard normal distribution's quantile Φ⁻¹, by Wichura's algorithm AS 241 (PPND16), its
// rational approximations evaluated in double-double arithmetic, so that the double it gives is
// within a few units in the last place of the true value and the same on every system.
#pragma once

namespace seriesgen {

// Φ⁻¹(u) for u in (0, 1).
double NormalQuantile(double u);

}  // namespace seriesgen
