// Writes a random-intercept count fixture of bench/run_count_bench.sh to
// standard output (comma-separated, no header, complete): 100 clusters x 20
// records (2,000 lines "cluster,y,x") from y ~ NB(size 2, mean
// M exp(0.5 x + u_j)), u_j ~ N(0, 0.3), x ~ N(0, 1), as a Poisson count of a
// Gamma(2, 1/2) multiple of the mean; M is the argument (2 or 20).
// The generator is the standard's mt19937_64 with the seed 52052; the gamma
// and Poisson draws are Marsaglia-Tsang and inversion on its uniforms and
// Box-Muller normals, so the files are the same on every platform.
// Build and run:  c++ -O2 -std=c++17 make_count_fixtures.cpp -o make_count
//                 ./make_count 20 > count20.csv
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fixture_draws.hpp"

namespace {

using fixture::draws;

// Gamma(shape a >= 1, scale 1).
double gamma_draw(draws& g, const double a) {
  const double d = a - 1.0 / 3.0, c = 1.0 / std::sqrt(9.0 * d);
  for (;;) {
    const double z = g.normal();
    const double v = std::pow(1.0 + c * z, 3.0);
    if (v <= 0) continue;
    if (std::log(g.uniform()) < 0.5 * z * z + d - d * v + d * std::log(v)) return d * v;
  }
}

// Poisson(lambda) by inversion from zero (lambda stays below a few hundred).
double poisson_draw(draws& g, const double lambda) {
  double k = 0, p = std::exp(-lambda), cdf = p;
  const double u = g.uniform();
  while (u > cdf && p > 0) {
    k += 1;
    p *= lambda / k;
    cdf += p;
  }
  return k;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_count MEAN\n");
    return 1;
  }
  const double mean = std::atof(argv[1]);
  draws g(52052);
  for (int j = 1; j <= 100; ++j) {
    const double u = std::sqrt(0.3) * g.normal();
    for (int i = 0; i < 20; ++i) {
      const double x = g.normal();
      const double mu = mean * std::exp(0.5 * x + u) * gamma_draw(g, 2.0) / 2.0;
      std::printf("%d,%.0f,%.6f\n", j, poisson_draw(g, mu), x);
    }
  }
  return 0;
}
