// Writes tests/data/nominal_one_level.dat to standard output: 600 records,
// whitespace-separated, no header, columns y, x1, x2.
//   y  in {1, 2, 3} with P(y = k) proportional to e^eta_k, eta_1 = 0,
//        eta_2 = -0.3 + 0.8 x1 + 0.5 x2, eta_3 = 0.2 - 0.6 x1 + 0.9 x2,
//        x1 ~ N(0, 1), x2 ~ Bernoulli(0.5); missing completely at random
//        with probability 0.1, coded -99.
// The draws are those of bench/fixture_draws.hpp (seed 6161), so the file is
// the same on every platform. Not part of the build:
//   c++ -O2 -std=c++17 make_nominal_one_level.cpp -o make_nominal
//   ./make_nominal > nominal_one_level.dat
#include <cmath>
#include <cstdio>

#include "../../bench/fixture_draws.hpp"

int main() {
  fixture::draws g(6161);
  for (int i = 0; i < 600; ++i) {
    const double x1 = g.normal();
    const double x2 = g.uniform() < 0.5 ? 1.0 : 0.0;
    const double e2 = std::exp(-0.3 + 0.8 * x1 + 0.5 * x2);
    const double e3 = std::exp(0.2 - 0.6 * x1 + 0.9 * x2);
    const double u = g.uniform() * (1.0 + e2 + e3);
    const int y = u < 1.0 ? 1 : u < 1.0 + e2 ? 2 : 3;
    const bool missing = g.uniform() < 0.1;
    if (missing)
      std::printf("-99 %.6f %.0f\n", x1, x2);
    else
      std::printf("%d %.6f %.0f\n", y, x1, x2);
  }
  return 0;
}
