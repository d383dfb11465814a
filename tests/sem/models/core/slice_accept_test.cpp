// A slice sampler's test of a proposal against its threshold log u + base,
// decided mostly without the logarithm, must be the comparison's decision:
// near the threshold, far from it, and where infinities or NaN meet.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/random.hpp"
#include "sem/models/core/slice_accept.hpp"

namespace velto {
namespace {

bool compared(const double u, const double target, const double base) {
  return !(target < std::log(u) + base);
}

TEST(SliceAccepts, DecidesAsTheThresholdComparison) {
  Random g(23, 1);
  std::vector<double> us = {std::ldexp(1.0, -64), 0.5, std::nextafter(0.5, 0.0),
                            std::nextafter(1.0, 0.0), 1e-300, 0.0};
  for (int k = 0; k < 500; ++k) us.push_back(g.runif_bits());
  for (const double u : us) {
    for (const double base : {0.0, -3.7, 12.5, -250.0}) {
      // Offsets beyond the rounding of log u + base, so both forms are exact.
      for (const double delta : {-10.0, -1.0, -1e-3, -9e-5, -1e-5, -1e-11, 1e-11, 1e-5, 9e-5,
                                 1e-3, 1.0, 10.0}) {
        const double target = base + std::log(u) + delta;
        SCOPED_TRACE("u " + std::to_string(u) + " base " + std::to_string(base) + " delta " +
                     std::to_string(delta));
        EXPECT_EQ(sem::slice_accepts(u, target, base), compared(u, target, base));
      }
      EXPECT_TRUE(sem::slice_accepts(u, base, base));
    }
  }
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct row {
    double u, target, base;
    bool accepts;
  };
  const std::vector<row> edges = {
      {0.3, -inf, 0.0, false},  // an impossible proposal
      {0.3, 0.0, -inf, true},   // from an impossible value anything possible
      {0.3, -inf, -inf, true},  // the threshold -inf takes even -inf
      {0.3, 1.0, inf, false},   {0.3, inf, inf, true},
      {0.3, inf, 0.0, true},    {0.3, nan, 0.0, true},  // NaN falls below no threshold
      {0.3, 0.0, nan, true},    {0.0, -1e300, 0.0, true},  // u = 0: log u = -inf
  };
  for (const row& r : edges) {
    SCOPED_TRACE("target " + std::to_string(r.target) + " base " + std::to_string(r.base));
    EXPECT_EQ(compared(r.u, r.target, r.base), r.accepts);
    EXPECT_EQ(sem::slice_accepts(r.u, r.target, r.base), r.accepts);
  }
}

}  // namespace
}  // namespace velto
