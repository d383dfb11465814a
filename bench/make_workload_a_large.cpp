// Writes the large form of workload A to standard output: 2,000 clusters of
// 50 records (100,000 lines "cluster,y,x1,x2", comma-separated, no header,
// missing y coded -999), from
//   y = 1 + 0.5 x1 - 0.3 x2 + u_j + e,  u_j ~ N(0, 0.3),  e ~ N(0, 1),
// x1 = c_j + w with c_j ~ N(0, 0.5) and w ~ N(0, 1) (it varies within and
// between clusters), x2 a 0/1 indicator with probability 0.5, and y missing
// at random given x2 (probability 0.15 when x2 = 0, 0.25 when x2 = 1, about
// 20% in all). The generator is the standard's mt19937_64 with the seed 20260
// and Box-Muller normals, so the file is the same on every platform.
// Build and run:  c++ -O2 -std=c++17 make_workload_a_large.cpp -o make_large
//                 ./make_large > workload_a_large.csv
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include "fixture_draws.hpp"

namespace {

using fixture::draws;

}  // namespace

int main() {
  const int clusters = 2000, per_cluster = 50;
  draws g(20260);
  for (int j = 1; j <= clusters; ++j) {
    const double u = std::sqrt(0.3) * g.normal();
    const double c = std::sqrt(0.5) * g.normal();
    for (int i = 0; i < per_cluster; ++i) {
      const double x1 = c + g.normal();
      const int x2 = g.uniform() < 0.5 ? 1 : 0;
      const double y = 1.0 + 0.5 * x1 - 0.3 * x2 + u + g.normal();
      const bool missing = g.uniform() < (x2 == 1 ? 0.25 : 0.15);
      if (missing)
        std::printf("%d,-999,%.6f,%d\n", j, x1, x2);
      else
        std::printf("%d,%.6f,%.6f,%d\n", j, y, x1, x2);
    }
  }
  return 0;
}
