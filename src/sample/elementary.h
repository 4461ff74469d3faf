// exp and log of doubles, correctly rounded without the system's math library, whose results
// differ between systems: each is evaluated in double-double arithmetic, and only where the
// error bound of that leaves the rounding in doubt computed again, exactly, by ComputeReal.
#pragma once

#include "sample/double_double.h"

namespace seriesgen {

// log x of a finite x > 0, within 2^-94 of its magnitude.
DoubleDouble LogDoubleDouble(double x);

// The double nearest log x, for a finite x > 0.
double Log(double x);

// The double nearest e^x, for a finite x. A true value beyond the doubles' range is held at the
// nearest end of it: the largest double, or the least one above 0, so that a value drawn between
// positive bounds is never infinite or 0.
double Exp(double x);

}  // namespace seriesgen
