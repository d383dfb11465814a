// Writes the data of the multivariate regressions' engine runs to standard
// output, whitespace-separated, no header:
//   normal (seed 6161): 400 records y1 y2 x; x ~ N(0, 1);
//     y1 = 1 + 0.5 x + e1, y2 = -0.5 + 0.8 x + e2, (e1, e2) ~ N(0, S) with
//     S = ((1, 0.6), (0.6, 1.2)); y1 missing completely at random with
//     probability 0.2 and y2 with 0.15, coded -99.
//   factor (seed 6262): 1,000 records y1 ... y6 x; x ~ N(0, 1);
//     f1 = 0.6 x + u1, f2 = -0.4 x + u2, (u1, u2) ~ N(0, ((1, 0.5), (0.5, 0.9)));
//     y1..y3 = (0.2, -0.1, 0.3) + (1, 0.8, 1.2) f1 + e, y4..y6 =
//     (0.1, 0.4, -0.2) + (1, 0.9, 1.1) f2 + e, every e ~ N(0, 0.36).
// The draws are those of bench/fixture_draws.hpp, so the files are the same
// on every platform. Not part of the build:
//   c++ -O2 -std=c++17 make_multivariate.cpp -o make_multivariate
//   ./make_multivariate normal > multi_normal.dat
//   ./make_multivariate factor > multi_factor.dat
#include <cmath>
#include <cstdio>
#include <cstring>

#include "../../bench/fixture_draws.hpp"

namespace {

void normal_records() {
  fixture::draws g(6161);
  // The lower Cholesky factor of S.
  const double l11 = 1.0, l21 = 0.6, l22 = std::sqrt(1.2 - 0.36);
  for (int i = 0; i < 400; ++i) {
    const double x = g.normal();
    const double z1 = g.normal(), z2 = g.normal();
    const double y1 = 1.0 + 0.5 * x + l11 * z1;
    const double y2 = -0.5 + 0.8 * x + l21 * z1 + l22 * z2;
    const bool m1 = g.uniform() < 0.2, m2 = g.uniform() < 0.15;
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%.6f", y1);
    std::snprintf(b, sizeof b, "%.6f", y2);
    std::printf("%s %s %.6f\n", m1 ? "-99" : a, m2 ? "-99" : b, x);
  }
}

void factor_records() {
  fixture::draws g(6262);
  const double nu[] = {0.2, -0.1, 0.3, 0.1, 0.4, -0.2};
  const double lambda[] = {1.0, 0.8, 1.2, 1.0, 0.9, 1.1};
  const double l21 = 0.5, l22 = std::sqrt(0.9 - 0.25);
  for (int i = 0; i < 1000; ++i) {
    const double x = g.normal();
    const double u1 = g.normal(), u2 = g.normal();
    const double f[] = {0.6 * x + u1, -0.4 * x + l21 * u1 + l22 * u2};
    for (int k = 0; k < 6; ++k) std::printf("%.6f ", nu[k] + lambda[k] * f[k / 3] + 0.6 * g.normal());
    std::printf("%.6f\n", x);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "normal") == 0) {
    normal_records();
  } else if (argc == 2 && std::strcmp(argv[1], "factor") == 0) {
    factor_records();
  } else {
    std::fprintf(stderr, "usage: make_multivariate normal|factor\n");
    return 1;
  }
  return 0;
}
