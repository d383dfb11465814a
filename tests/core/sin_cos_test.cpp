// The sines and cosines of arrays of angles: those of std::sin and std::cos
// to a few ulp, and an angle's values the same wherever it stands in an array
// of any length (the slice samplers re-evaluate some units at a time and must
// draw as if they took every unit).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/random.hpp"
#include "core/sin_cos.hpp"

namespace velto {
namespace {

TEST(SinCos, MatchTheScalarFunctionsAndDependOnTheAngleAlone) {
  Random g(17, 1);
  std::vector<double> angles = {0.0, -0.0, 1e-300, 3.141592653589793, -3.141592653589793,
                                1.5707963267948966, 6.283185307179586, -6.283185307179586,
                                1e-8, 2.5e5};
  while (angles.size() < 1003) angles.push_back(12.566370614359172 * (g.runif() - 0.5));
  for (const std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 1003u}) {
    SCOPED_TRACE("n " + std::to_string(n));
    // Shifted by one, so an angle meets another lane than in the full array.
    const double* angle = angles.data() + (n == 1003u ? 0 : 1);
    std::vector<double> s(n + 1, 7.0), c(n + 1, 7.0);
    sin_cos(angle, n, s.data(), c.data());
    EXPECT_EQ(s[n], 7.0);  // nothing past the end
    EXPECT_EQ(c[n], 7.0);
    for (std::size_t i = 0; i < n; ++i) {
      SCOPED_TRACE("angle " + std::to_string(angle[i]));
      EXPECT_NEAR(s[i], std::sin(angle[i]), 2e-15);
      EXPECT_NEAR(c[i], std::cos(angle[i]), 2e-15);
      double alone_s = 0.0, alone_c = 0.0;
      sin_cos(angle + i, 1, &alone_s, &alone_c);
      EXPECT_EQ(s[i], alone_s);
      EXPECT_EQ(c[i], alone_c);
    }
  }
}

}  // namespace
}  // namespace velto
