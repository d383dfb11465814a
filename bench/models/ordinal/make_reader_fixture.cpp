// Data of the latent-reader benchmark (reader_mixing.sh), written to standard
// output as whitespace-separated records "x o z": 1,000 records with
// o* = 0.3 + 0.8 x + e, e ~ N(0, 1), x ~ N(0, 1), cut into K categories at
// K - 1 points spread evenly over (-0.8, 1.6) (o holds 1 ... K, -999 for 10%
// of the records), and z = 0.5 + 0.8 o* + N(0, 0.3), complete. A small
// xorshift generator with Box-Muller, so the data never depend on the
// library's generators.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  const int K = argc == 2 ? std::atoi(argv[1]) : 0;
  if (K < 3) {
    std::fprintf(stderr, "usage: make_reader_fixture K (K >= 3)\n");
    return 1;
  }
  std::vector<double> cuts(static_cast<std::size_t>(K - 1));
  for (int k = 0; k + 1 < K; ++k) cuts[static_cast<std::size_t>(k)] = -0.8 + 2.4 * k / (K - 2);
  for (int i = 0; i < 1000; ++i) {
    const double x = normal();
    const double latent = 0.3 + 0.8 * x + normal();
    const double z = 0.5 + 0.8 * latent + std::sqrt(0.3) * normal();
    int c = 1;
    for (const double t : cuts) c += latent > t ? 1 : 0;
    const bool missing = uniform() < 0.1;
    std::printf("%.6f %d %.6f\n", x, missing ? -999 : c, z);
  }
  return 0;
}
