// Writes tests/data/count_one_level.dat to standard output: 2,000 records,
// whitespace-separated, no header, columns y, x1, x2.
//   y  ~ NB(size 2, mean mu), mu = exp(0.6 + 0.4 x1 - 0.3 x2), drawn as the
//        sum of two geometric counts with success fraction 2 / (2 + mu)
//        (dispersion 0.5); x1 ~ N(0, 1), x2 ~ Bernoulli(0.5) by record;
//        y missing completely at random with probability 0.1, coded -99.
// The draws are those of bench/fixture_draws.hpp (seed 5151), so the file is
// the same on every platform. Not part of the build:
//   c++ -O2 -std=c++17 make_count_one_level.cpp -o make_count
//   ./make_count > count_one_level.dat
#include <cmath>
#include <cstdio>

#include "../../bench/fixture_draws.hpp"

namespace {

/// Failures before the first success, by inversion.
int geometric(fixture::draws& g, const double p) {
  return static_cast<int>(std::floor(std::log(1.0 - g.uniform()) / std::log(1.0 - p)));
}

}  // namespace

int main() {
  fixture::draws g(5151);
  for (int i = 0; i < 2000; ++i) {
    const double x1 = g.normal();
    const double x2 = g.uniform() < 0.5 ? 1.0 : 0.0;
    const double mu = std::exp(0.6 + 0.4 * x1 - 0.3 * x2);
    const double p = 2.0 / (2.0 + mu);
    const int y = geometric(g, p) + geometric(g, p);
    if (g.uniform() < 0.1)
      std::printf("-99 %.6f %.0f\n", x1, x2);
    else
      std::printf("%d %.6f %.0f\n", y, x1, x2);
  }
  return 0;
}
