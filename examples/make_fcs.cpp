// Writes the data of fcs.imp to standard output: 40 schools of 15 students,
// columns school, ses, math, attitude and track.
//
//   math     = 50 + 3 ses + u + e,  u ~ N(0, 9) per school, e ~ N(0, 36)
//   attitude = category 1 to 4 of 0.5 ses + 0.1 (math - 50) + v + z,
//              v ~ N(0, 0.25) per school, z ~ N(0, 1), cut at -1, 0, 1
//   track    = 1 (general), 2 (academic) or 3 (vocational): academic more
//              likely with high math, vocational with low ses
//   ses ~ N(0, 1); math, attitude and track each missing (-999) with
//   probability 0.15 when ses < 0, else 0.05
//
// Built and run once: c++ -O2 -std=c++17 make_fcs.cpp -o make_fcs && ./make_fcs > fcs.dat
// The generator and the normal draws are spelled out (64-bit Mersenne twister,
// Box-Muller) so that every standard library gives the same file.
#include <cmath>
#include <cstdio>
#include <random>

namespace {

std::mt19937_64 engine(20261219u);

double uniform() { return (static_cast<double>(engine() >> 11) + 0.5) / 9007199254740992.0; }

double normal(double mean, double sd) {
  const double pi = 3.14159265358979323846;
  return mean + sd * std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * pi * uniform());
}

bool missing(double ses) { return uniform() < (ses < 0.0 ? 0.15 : 0.05); }

}  // namespace

int main() {
  for (int school = 1; school <= 40; ++school) {
    const double u = normal(0.0, 3.0);
    const double v = normal(0.0, 0.5);
    for (int student = 0; student < 15; ++student) {
      const double ses = std::round(normal(0.0, 1.0) * 1000.0) / 1000.0;
      const double math = std::round((50.0 + 3.0 * ses + u + normal(0.0, 6.0)) * 100.0) / 100.0;
      const double a = 0.5 * ses + 0.1 * (math - 50.0) + v + normal(0.0, 1.0);
      const int attitude = 1 + (a > -1.0) + (a > 0.0) + (a > 1.0);
      const double academic = 0.15 * (math - 50.0) + normal(0.0, 1.0);
      const double vocational = -0.8 * ses + normal(0.0, 1.0);
      const int track = academic > 0.5 && academic > vocational ? 2 : vocational > 0.5 ? 3 : 1;
      std::printf("%d %.3f", school, ses);
      if (missing(ses)) std::printf(" -999"); else std::printf(" %.2f", math);
      if (missing(ses)) std::printf(" -999"); else std::printf(" %d", attitude);
      if (missing(ses)) std::printf(" -999\n"); else std::printf(" %d\n", track);
    }
  }
  return 0;
}
