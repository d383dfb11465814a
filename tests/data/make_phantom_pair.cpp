// Writes tests/data/phantom_pair.dat to standard output: 2000 records,
// whitespace-separated, no header, columns y1, y2, x, b.
//   x ~ N(0, 1); (e1, e2) standard bivariate normal with correlation 0.5;
//   y1 = 1 + 0.5 x + e1, y2 = -0.5 + 0.8 x + 1.5 e2;
//   b ~ Bernoulli(Phi(0.3 + 0.6 x + e3)) thresholded on a latent normal whose
//   error correlates 0.4 with e1: b = 1 when 0.3 + 0.6 x + (0.4 e1 +
//   sqrt(0.84) e4) > 0, e4 ~ N(0, 1).
// All complete. The draws are those of bench/fixture_draws.hpp (seed 5858),
// so the file is the same on every platform. Not part of the build:
//   c++ -O2 -std=c++17 make_phantom_pair.cpp -o make_phantom_pair
//   ./make_phantom_pair > phantom_pair.dat
#include <cmath>
#include <cstdio>

#include "../../bench/fixture_draws.hpp"

int main() {
  fixture::draws g(5858);
  for (int i = 0; i < 2000; ++i) {
    const double x = g.normal();
    const double e1 = g.normal();
    const double e2 = 0.5 * e1 + std::sqrt(0.75) * g.normal();
    const double e4 = g.normal();
    const double y1 = 1.0 + 0.5 * x + e1;
    const double y2 = -0.5 + 0.8 * x + 1.5 * e2;
    const int b = 0.3 + 0.6 * x + 0.4 * e1 + std::sqrt(0.84) * e4 > 0.0 ? 1 : 0;
    std::printf("%.6f %.6f %.6f %d\n", y1, y2, x, b);
  }
  return 0;
}
