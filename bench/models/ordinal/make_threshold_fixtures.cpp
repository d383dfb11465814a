// Data of the threshold mixing benchmark (threshold_mixing.sh), written to
// standard output as whitespace-separated records "cluster x o y":
//   outcome K (K = 4 or 6): 100 clusters of 10 records, o* = 0.5 x + u + e
//     with u ~ N(0, 0.36), e ~ N(0, 1), x ~ N(0, 1), cut at K - 1 points
//     spread evenly over (-1.2, 1.6); y is unused (0);
//   predictor K (K = 10 or 40): the same layout, a latent x* = u/2 + e cut
//     into K categories at the standard normal's K-quantiles (o holds the
//     category 1 ... K, -999 for 15% of the records), and y = 1 + 0.3 o +
//     u + N(0, 1).
// A small Lehmer generator with Box-Muller, so the data never depend on the
// library's generators.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::uint64_t state = 88172645463325252ull;

double uniform() {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
}

double normal() {
  const double a = uniform(), b = uniform();
  return std::sqrt(-2.0 * std::log(a)) * std::cos(6.283185307179586 * b);
}

// Standard normal quantile by bisection on erfc; plenty for cut points.
double quantile(const double& p) {
  double lo = -10.0, hi = 10.0;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "outcome") != 0 && std::strcmp(argv[1], "predictor") != 0)) {
    std::fprintf(stderr, "usage: make_threshold_fixtures outcome|predictor K\n");
    return 1;
  }
  const bool outcome = std::strcmp(argv[1], "outcome") == 0;
  const int K = std::atoi(argv[2]);
  if (K < 3) return 1;
  std::vector<double> cuts(static_cast<std::size_t>(K - 1));
  for (int k = 0; k + 1 < K; ++k) {
    cuts[static_cast<std::size_t>(k)] =
        outcome ? -1.2 + 2.8 * k / (K - 2) : quantile(static_cast<double>(k + 1) / K);
  }
  for (int j = 0; j < 100; ++j) {
    const double u = 0.6 * normal();
    for (int i = 0; i < 10; ++i) {
      const double x = normal();
      const double latent = outcome ? 0.5 * x + u + normal() : 0.5 * u + normal();
      int c = 1;
      for (const double t : cuts) c += latent > t ? 1 : 0;
      if (outcome) {
        std::printf("%d %.6f %d 0\n", j + 1, x, c);
      } else {
        const double y = 1.0 + 0.3 * c + u + normal();
        const bool missing = uniform() < 0.15;
        std::printf("%d %.6f %d %.6f\n", j + 1, x, missing ? -999 : c, y);
      }
    }
  }
  return 0;
}
