// Writes tests/data/logit_two_level.dat to standard output: 50 clusters x 12
// records, whitespace-separated, no header, columns cluster, y, x1, x2, z.
//   y  ~ Bernoulli(1 / (1 + exp(-eta))), eta = -0.4 + 0.8 x1 + 0.6 x2 + u_j,
//        u_j ~ N(0, 0.6), x1 ~ N(0, 1), x2 ~ Bernoulli(0.5) by record;
//        missing completely at random with probability 0.1, coded -99;
//   z  = 0.5 + 0.7 y + 0.4 x1 + v_j + e, v_j ~ N(0, 0.2), e ~ N(0, 1), from
//        y before it is made missing; complete.
// The draws are those of bench/fixture_draws.hpp (seed 4343), so the file is
// the same on every platform. Not part of the build:
//   c++ -O2 -std=c++17 make_logit_two_level.cpp -o make_logit
//   ./make_logit > logit_two_level.dat
#include <cmath>
#include <cstdio>

#include "../../bench/fixture_draws.hpp"

int main() {
  fixture::draws g(4343);
  for (int j = 1; j <= 50; ++j) {
    const double u = std::sqrt(0.6) * g.normal();
    const double v = std::sqrt(0.2) * g.normal();
    for (int i = 0; i < 12; ++i) {
      const double x1 = g.normal();
      const double x2 = g.uniform() < 0.5 ? 1.0 : 0.0;
      const double eta = -0.4 + 0.8 * x1 + 0.6 * x2 + u;
      const int y = g.uniform() < 1 / (1 + std::exp(-eta)) ? 1 : 0;
      const double z = 0.5 + 0.7 * y + 0.4 * x1 + v + g.normal();
      const bool missing = g.uniform() < 0.1;
      if (missing)
        std::printf("%d -99 %.6f %.0f %.6f\n", j, x1, x2, z);
      else
        std::printf("%d %d %.6f %.0f %.6f\n", j, y, x1, x2, z);
    }
  }
  return 0;
}
