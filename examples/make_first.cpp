// Writes the data of first.imp to standard output: 30 schools of 20 students,
// columns school, ses, female and math.
//
//   math = 50 + 3 ses - 2 female + u + e,  u ~ N(0, 9) per school, e ~ N(0, 36)
//   ses ~ N(0, 1), female ~ Bernoulli(0.5)
//   math missing (-999) with probability 0.25 when ses < 0, else 0.10
//
// Built and run once: c++ -O2 -std=c++17 make_first.cpp -o make_first && ./make_first > first.dat
// The generator and the normal draws are spelled out (64-bit Mersenne twister,
// Box-Muller) so that every standard library gives the same file.
#include <cmath>
#include <cstdio>
#include <random>

namespace {

std::mt19937_64 engine(20261218u);

double uniform() { return (static_cast<double>(engine() >> 11) + 0.5) / 9007199254740992.0; }

double normal(double mean, double sd) {
  const double pi = 3.14159265358979323846;
  return mean + sd * std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * pi * uniform());
}

}  // namespace

int main() {
  for (int school = 1; school <= 30; ++school) {
    const double u = normal(0.0, 3.0);
    for (int student = 0; student < 20; ++student) {
      const double ses = std::round(normal(0.0, 1.0) * 1000.0) / 1000.0;
      const int female = uniform() < 0.5 ? 1 : 0;
      const double math = 50.0 + 3.0 * ses - 2.0 * female + u + normal(0.0, 6.0);
      const bool missing = uniform() < (ses < 0.0 ? 0.25 : 0.10);
      if (missing)
        std::printf("%d %.3f %d -999\n", school, ses, female);
      else
        std::printf("%d %.3f %d %.2f\n", school, ses, female, math);
    }
  }
  return 0;
}
