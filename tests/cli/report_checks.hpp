#ifndef VELTO_TESTS_CLI_REPORT_CHECKS_HPP
#define VELTO_TESTS_CLI_REPORT_CHECKS_HPP

// What the engine runs of tests/cli share: reading the report's text and
// writing data files from a fixed stream of normal draws.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velto {
namespace testing_support {

/// The number of places where `part` starts in `text`, overlaps included.
inline std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

/// `headings` each on a line of its own, in this order.
inline void expect_in_order(const std::string& text, const std::vector<std::string>& headings) {
  std::size_t at = 0;
  for (const std::string& h : headings) {
    const std::size_t found = text.find("\n" + h + "\n", at);
    EXPECT_NE(found, std::string::npos) << h << " missing or out of order in\n" << text;
    if (found != std::string::npos) at = found + 1;
  }
}

/// Standard normal draws by Box-Muller on the raw 32-bit words of mt19937,
/// whose sequence the standard fixes.
class normal_stream {
 public:
  explicit normal_stream(std::uint32_t seed) : words(seed) {}
  double operator()() {
    const double u1 = (words() + 0.5) / 4294967296.0;
    const double u2 = (words() + 0.5) / 4294967296.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * arma::datum::pi * u2);
  }

 private:
  std::mt19937 words;
};

}  // namespace testing_support
}  // namespace velto

#endif
