#ifndef VELTO_BENCH_FIXTURE_DRAWS_HPP
#define VELTO_BENCH_FIXTURE_DRAWS_HPP

// Seeded normal and uniform draws of the fixture generators, written out so
// that a fixture is the same file on every standard library.
#include <cmath>
#include <cstdint>
#include <random>

namespace fixture {

class draws {
 public:
  explicit draws(std::uint64_t seed) : engine_(seed) {}

  /// Uniform on [0, 1) from the top 53 bits.
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

  double normal() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    const double radius = std::sqrt(-2.0 * std::log(1.0 - uniform()));
    const double angle = 6.283185307179586 * uniform();
    spare_ = radius * std::sin(angle);
    has_spare_ = true;
    return radius * std::cos(angle);
  }

 private:
  std::mt19937_64 engine_;
  double spare_ = 0.0;
  bool has_spare_ = false;
};

}  // namespace fixture

#endif
