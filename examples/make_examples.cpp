// Writes the data files of the example scripts in this folder, one per model
// family, into the current directory. Every file's true values are stated
// here and in the header of its script; -999 marks a missing value.
//
// Built and run once: c++ -O2 -std=c++17 make_examples.cpp -o make_examples && ./make_examples
// The generator and the draws are spelled out (64-bit Mersenne twister,
// Box-Muller, inversion) so that every standard library gives the same files.
#include <cmath>
#include <cstdio>
#include <random>

namespace {

std::mt19937_64 engine(20261219u);

double uniform() { return (static_cast<double>(engine() >> 11) + 0.5) / 9007199254740992.0; }

double normal(double mean = 0.0, double sd = 1.0) {
  const double pi = 3.14159265358979323846;
  return mean + sd * std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * pi * uniform());
}

bool bernoulli(double p) { return uniform() < p; }

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

double phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// Poisson by inversion; small means only.
int poisson(double mean) {
  int k = 0;
  double p = std::exp(-mean), sum = p;
  const double u = uniform();
  while (u > sum && k < 1000) {
    ++k;
    p *= mean / k;
    sum += p;
  }
  return k;
}

// Gamma(shape, 1) for shape >= 1 (Marsaglia and Tsang).
double gamma(double shape) {
  const double d = shape - 1.0 / 3.0, c = 1.0 / std::sqrt(9.0 * d);
  for (;;) {
    double x, v;
    do {
      x = normal();
      v = 1.0 + c * x;
    } while (v <= 0.0);
    v = v * v * v;
    if (std::log(uniform()) < 0.5 * x * x + d - d * v + d * std::log(v)) return d * v;
  }
}

double rounded(double x) { return std::round(x * 1000.0) / 1000.0; }

// Each file has its own stream, so that adding a file leaves the others alone.
FILE* open(const char* name, unsigned stream) {
  engine.seed(20261219u + stream);
  FILE* f = std::fopen(name, "w");
  if (f == nullptr) std::perror(name);
  return f;
}

// y = 10 + 2 x + u0 + u1 x + e; u0 ~ N(0, 4), u1 ~ N(0, 1), e ~ N(0, 4);
// 50 clusters of 20; y missing with probability 0.15.
void slopes() {
  FILE* f = open("slopes.dat", 1);
  for (int c = 1; c <= 50; ++c) {
    const double u0 = normal(0, 2), u1 = normal(0, 1);
    for (int i = 0; i < 20; ++i) {
      const double x = rounded(normal());
      const double y = 10 + 2 * x + u0 + u1 * x + normal(0, 2);
      if (bernoulli(0.15))
        std::fprintf(f, "%d %.3f -999\n", c, x);
      else
        std::fprintf(f, "%d %.3f %.3f\n", c, x, y);
    }
  }
  std::fclose(f);
}

// x = m + w, m ~ N(0, 1) per cluster, w ~ N(0, 1);
// y = 1 + 0.5 (x - m) + 1.5 m + u + e, u ~ N(0, 0.25), e ~ N(0, 1);
// 100 clusters of 20; x missing with probability 0.2, y with 0.1.
void cluster_means() {
  FILE* f = open("cluster_means.dat", 2);
  for (int c = 1; c <= 100; ++c) {
    const double m = normal(), u = normal(0, 0.5);
    for (int i = 0; i < 20; ++i) {
      const double w = normal();
      const double x = m + w;
      const double y = 1 + 0.5 * w + 1.5 * m + u + normal();
      std::fprintf(f, "%d ", c);
      if (bernoulli(0.2)) std::fprintf(f, "-999 "); else std::fprintf(f, "%.3f ", x);
      if (bernoulli(0.1)) std::fprintf(f, "-999\n"); else std::fprintf(f, "%.3f\n", y);
    }
  }
  std::fclose(f);
}

// P(b = 1) = logistic(-0.5 + 1.0 x), 1,000 records, b missing with 0.1.
void binary() {
  FILE* f = open("binary.dat", 3);
  for (int i = 0; i < 1000; ++i) {
    const double x = rounded(normal());
    const int b = bernoulli(logistic(-0.5 + x)) ? 1 : 0;
    if (bernoulli(0.1)) std::fprintf(f, "%.3f -999\n", x); else std::fprintf(f, "%.3f %d\n", x, b);
  }
  std::fclose(f);
}

// o* = 0.8 x + e, e ~ N(0, 1); o = 1, 2, 3 cut at 0 and 1; 1,000 records.
void ordinal() {
  FILE* f = open("ordinal.dat", 4);
  for (int i = 0; i < 1000; ++i) {
    const double x = rounded(normal());
    const double latent = 0.8 * x + normal();
    const int o = latent < 0 ? 1 : (latent < 1 ? 2 : 3);
    if (bernoulli(0.1)) std::fprintf(f, "%.3f -999\n", x); else std::fprintf(f, "%.3f %d\n", x, o);
  }
  std::fclose(f);
}

// c negative binomial with mean exp(0.5 + 0.7 x) and gamma mixing of shape 5;
// 1,000 records.
void count() {
  FILE* f = open("count.dat", 5);
  for (int i = 0; i < 1000; ++i) {
    const double x = rounded(normal());
    const double mean = std::exp(0.5 + 0.7 * x) * gamma(5.0) / 5.0;
    std::fprintf(f, "%.3f %d\n", x, poisson(mean));
  }
  std::fclose(f);
}

// n = 1, 2, 3 by a multinomial logit with category 1 as reference:
// eta2 = 0.5 + 1.0 x, eta3 = -0.5 - 1.0 x; 1,500 records.
void nominal() {
  FILE* f = open("nominal.dat", 6);
  for (int i = 0; i < 1500; ++i) {
    const double x = rounded(normal());
    const double e2 = std::exp(0.5 + x), e3 = std::exp(-0.5 - x), total = 1 + e2 + e3;
    const double u = uniform();
    const int n = u < 1 / total ? 1 : (u < (1 + e2) / total ? 2 : 3);
    std::fprintf(f, "%.3f %d\n", x, n);
  }
  std::fclose(f);
}

// y_k = lambda_k f + e_k, f ~ N(0, 1), lambda = (1, 0.8, 1.2), e_k ~ N(0, 0.5);
// 800 records, each indicator missing with 0.05.
void factor() {
  FILE* f = open("factor.dat", 7);
  const double lambda[3] = {1.0, 0.8, 1.2};
  for (int i = 0; i < 800; ++i) {
    const double eta = normal();
    for (int k = 0; k < 3; ++k) {
      const double y = lambda[k] * eta + normal(0, std::sqrt(0.5));
      if (bernoulli(0.05)) std::fprintf(f, "-999"); else std::fprintf(f, "%.3f", y);
      std::fputs(k == 2 ? "\n" : " ", f);
    }
  }
  std::fclose(f);
}

// y1 = 1 + 0.5 x + e1, y2 = -1 + 1.0 x + e2, var(e) = 1, corr(e1, e2) = 0.6;
// 800 records, y1 and y2 each missing with 0.1.
void block() {
  FILE* f = open("block.dat", 8);
  for (int i = 0; i < 800; ++i) {
    const double x = rounded(normal());
    const double e1 = normal(), e2 = 0.6 * e1 + 0.8 * normal();
    const double y1 = 1 + 0.5 * x + e1, y2 = -1 + x + e2;
    std::fprintf(f, "%.3f ", x);
    if (bernoulli(0.1)) std::fprintf(f, "-999 "); else std::fprintf(f, "%.3f ", y1);
    if (bernoulli(0.1)) std::fprintf(f, "-999\n"); else std::fprintf(f, "%.3f\n", y2);
  }
  std::fclose(f);
}

// y = 2 + x + e, e ~ N(0, 1); y missing with probability Phi(-1 + 0.8 x);
// 1,000 records.
void missingness() {
  FILE* f = open("missingness.dat", 9);
  for (int i = 0; i < 1000; ++i) {
    const double x = rounded(normal());
    const double y = 2 + x + normal();
    if (bernoulli(phi(-1 + 0.8 * x)))
      std::fprintf(f, "%.3f -999\n", x);
    else
      std::fprintf(f, "%.3f %.3f\n", x, y);
  }
  std::fclose(f);
}

// y = 1 + x + e, log var(e) = 0 + 0.8 z; x, z ~ N(0, 1); 1,000 records,
// y missing with 0.1.
void location_scale() {
  FILE* f = open("location_scale.dat", 10);
  for (int i = 0; i < 1000; ++i) {
    const double x = rounded(normal()), z = rounded(normal());
    const double y = 1 + x + normal(0, std::exp(0.4 * z));
    if (bernoulli(0.1))
      std::fprintf(f, "%.3f %.3f -999\n", x, z);
    else
      std::fprintf(f, "%.3f %.3f %.3f\n", x, z, y);
  }
  std::fclose(f);
}

// Two groups g = 1, 2 of 500 records: y = a_g + 0.5 x + 0.3 z + 0.4 x z + e,
// a_1 = 0, a_2 = 2, e ~ N(0, 1); x, z ~ N(0, 1); y missing with 0.1.
void groups() {
  FILE* f = open("groups.dat", 11);
  for (int g = 1; g <= 2; ++g) {
    for (int i = 0; i < 500; ++i) {
      const double x = rounded(normal()), z = rounded(normal());
      const double y = (g == 2 ? 2.0 : 0.0) + 0.5 * x + 0.3 * z + 0.4 * x * z + normal();
      if (bernoulli(0.1))
        std::fprintf(f, "%d %.3f %.3f -999\n", g, x, z);
      else
        std::fprintf(f, "%d %.3f %.3f %.3f\n", g, x, z, y);
    }
  }
  std::fclose(f);
}

// y1 = 1 + 0.5 x + e1, y2 = -1 + 1.0 x + e2, log var(e1) = 0.8 z, var(e2) = 1,
// corr(e1, e2) = 0.6; x, z ~ N(0, 1); 1,000 records, y1 and y2 each missing
// for 10%.
void scale_block() {
  FILE* f = open("scale_block.dat", 12);
  for (int i = 0; i < 1000; ++i) {
    const double x = rounded(normal()), z = rounded(normal());
    const double u1 = normal(), u2 = 0.6 * u1 + 0.8 * normal();
    const double y1 = 1 + 0.5 * x + std::exp(0.4 * z) * u1, y2 = -1 + x + u2;
    std::fprintf(f, "%.3f %.3f ", x, z);
    if (bernoulli(0.1)) std::fprintf(f, "-999 "); else std::fprintf(f, "%.3f ", y1);
    if (bernoulli(0.1)) std::fprintf(f, "-999\n"); else std::fprintf(f, "%.3f\n", y2);
  }
  std::fclose(f);
}

}  // namespace

int main() {
  slopes();
  cluster_means();
  binary();
  ordinal();
  count();
  nominal();
  factor();
  block();
  missingness();
  location_scale();
  groups();
  scale_block();
  return 0;
}
