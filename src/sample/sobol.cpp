#include "sample/sobol.h"

#include <bit>
#include <boost/random/detail/sobol_table.hpp>

namespace seriesgen {

namespace {
using Table = boost::random::detail::qrng_tables::sobol;
}  // namespace

size_t SobolDimensions() { return Table::max_dimension; }

SobolDirections SobolDirectionsOf(size_t dimension) {
  // m[k], the odd numbers below 2^(k+1) that v[k] = m[k] * 2^(31-k) holds in its top bits. The
  // first dimension's are all 1; each other's first `degree` come from the table, and the rest
  // follow from its primitive polynomial x^s + c_1 x^(s-1) + ... + c_(s-1) x + 1:
  // m[k] = 2 c_1 m[k-1] ^ 4 c_2 m[k-2] ^ ... ^ 2^s m[k-s] ^ m[k-s].
  std::array<uint64_t, 32> m;
  m.fill(1);
  if (dimension > 0) {
    const unsigned polynomial = Table::polynomial(dimension - 1);
    const int degree = std::bit_width(polynomial) - 1;
    for (int k = 0; k < degree && k < 32; ++k) m[k] = Table::minit(dimension - 1, k);
    for (int k = degree; k < 32; ++k) {
      uint64_t next = m[k - degree] ^ (m[k - degree] << degree);
      for (int i = 1; i < degree; ++i) {
        if ((polynomial >> (degree - i)) & 1) next ^= m[k - i] << i;
      }
      m[k] = next;
    }
  }
  SobolDirections v;
  for (int k = 0; k < 32; ++k) v[k] = static_cast<uint32_t>(m[k] << (31 - k));
  return v;
}

}  // namespace seriesgen
