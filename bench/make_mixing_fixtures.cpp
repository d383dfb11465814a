// Writes one of the mixing fixtures of bench/run_analysis_bench.sh to
// standard output (comma-separated, no header, complete):
//   three: 120 schools x 6 classes x 10 pupils (7,200 lines
//          "school,class,y,x,w", class numbers unique), from
//          y = 1 + 0.5 x + 0.3 w + s_k + c_jk + e with s_k ~ N(0, 0.3),
//          c_jk ~ N(0, 0.15), e ~ N(0, 1), x ~ N(0, 1) by pupil and w ~ N(0, 1)
//          by school;
//   slope: 100 clusters x 20 records (2,000 lines "cluster,y,x"), from
//          y = 1 + 0.5 x + u0_j + u1_j x + e with (u0, u1) ~ N(0, [0.3 0.05;
//          0.05 0.1]), e ~ N(0, 1), x ~ N(0, 1).
// The generator is the standard's mt19937_64 with the seed 41041 and
// Box-Muller normals, so the files are the same on every platform.
// Build and run:  c++ -O2 -std=c++17 make_mixing_fixtures.cpp -o make_mixing
//                 ./make_mixing three > three.csv; ./make_mixing slope > slope.csv
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "fixture_draws.hpp"

namespace {

using fixture::draws;

}  // namespace

int main(int argc, char** argv) {
  draws g(41041);
  if (argc == 2 && std::strcmp(argv[1], "three") == 0) {
    int class_number = 0;
    for (int k = 1; k <= 120; ++k) {
      const double s = std::sqrt(0.3) * g.normal();
      const double w = g.normal();
      for (int j = 0; j < 6; ++j) {
        const double c = std::sqrt(0.15) * g.normal();
        ++class_number;
        for (int i = 0; i < 10; ++i) {
          const double x = g.normal();
          const double y = 1.0 + 0.5 * x + 0.3 * w + s + c + g.normal();
          std::printf("%d,%d,%.6f,%.6f,%.6f\n", k, class_number, y, x, w);
        }
      }
    }
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "slope") == 0) {
    // Cholesky factor of [0.3 0.05; 0.05 0.1].
    const double a = std::sqrt(0.3), b = 0.05 / a, d = std::sqrt(0.1 - b * b);
    for (int j = 1; j <= 100; ++j) {
      const double z0 = g.normal(), z1 = g.normal();
      const double u0 = a * z0, u1 = b * z0 + d * z1;
      for (int i = 0; i < 20; ++i) {
        const double x = g.normal();
        const double y = 1.0 + 0.5 * x + u0 + u1 * x + g.normal();
        std::printf("%d,%.6f,%.6f\n", j, y, x);
      }
    }
    return 0;
  }
  std::fprintf(stderr, "usage: make_mixing three|slope\n");
  return 1;
}
