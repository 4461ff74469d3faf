// What a sampled column maps a design's u in [0, 1) to: a uniform, log-uniform or normal real, a
// whole number in a range, or one of a list of items; and the text each value is written as.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace seriesgen {

struct Distribution {
  enum class Kind { kUniform, kLogUniform, kNormal, kInt, kChoice };
  Kind kind = Kind::kUniform;
  double a = 0, b = 0;             // uniform/loguniform bounds; normal MU, SIGMA
  int64_t low = 0, high = 0;       // int(A,B)
  std::vector<std::string> items;  // choice(a,b,...), each read as a -g list's value; one at least
};

// Reads "uniform(A,B)", "loguniform(A,B)", "normal(MU,SIGMA)" or "int(A,B)", or says what is
// wrong: an unknown name, a number that is not one as a table writes it, bounds out of order or
// out of the domain. choice(...) is refused: its items are values as a -g list writes them,
// which the caller reads with the list reader.
Parsed<Distribution> ReadDistribution(std::string_view text);

// A distribution made ready to map u's to values, what it computes once (the logarithms of
// log-uniform bounds, a uniform's span) computed here.
class DistributionMap {
 public:
  explicit DistributionMap(Distribution distribution);
  // Writes the value at u in [0, 1) into value, replacing what it holds.
  void ValueAt(double u, std::string& value) const;

 private:
  Distribution distribution_;
  double span_ = 0;      // uniform: B - A
  double log_low_ = 0;   // loguniform: log A
  double log_span_ = 0;  // loguniform: log B - log A
};

}  // namespace seriesgen
