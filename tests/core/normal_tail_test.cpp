#include "core/normal_tail.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace velto {
namespace {

// Reference values: mpmath at 50 digits, log(erfc(-x / sqrt 2) / 2).
TEST(NormalTail, LogPhiStaysFiniteAndAccurateInTheLowerTail) {
  const double cases[][2] = {{-1000, -500007.82669481218}, {-100, -5005.5242086942051},
                             {-40, -804.60844201375379},   {-30.5, -469.46273732291211},
                             {-29.5, -439.42947460915023}, {-5, -15.064998393988726},
                             {0, -0.69314718055994531},    {3, -0.0013508099647481938},
                             {10, -7.6198530241605261e-24}};
  for (const auto& c : cases)
    EXPECT_NEAR(detail::log_phi(c[0]), c[1], 1e-14 * std::abs(c[1])) << "x = " << c[0];
  EXPECT_EQ(detail::log_phi(-INFINITY), -INFINITY);
  EXPECT_EQ(detail::log_phi(INFINITY), 0.0);
  EXPECT_TRUE(std::isnan(detail::log_phi(NAN)));
}

// Reference values: mpmath at 50 digits, roots z of log Q(z) = log p.
TEST(NormalTail, UpperQuantileFromTheLogOfTheTailMass) {
  const double cases[][2] = {{-0.8, 0.12735689870543399}, {-10, 3.9139462405318931},
                             {-600, 34.511995499733521},  {-691, 37.053150501417628},
                             {-700, 37.295079632647417},  {-1000, 44.615747731969403},
                             {-5000, 99.944748174841092}, {-1e5, 447.19789367852505}};
  for (const auto& c : cases)
    EXPECT_NEAR(detail::upper_quantile_log(c[0]), c[1], 1e-14 * c[1]) << "log p = " << c[0];
}

// Reference values: mpmath at 80 digits, log(Phi(b) - Phi(a)). An interval
// far in a tail keeps a finite logarithm where the difference of Phi is 0.
// A narrow interval is as ill-conditioned as its width is small: its
// relative tolerance is wider.
TEST(NormalTail, LogMassOfAnIntervalInEitherTailAndAroundTheMean) {
  const double cases[][4] = {{40, 41, -804.60844201375379, 1e-13},
                             {-41, -40, -804.60844201375379, 1e-13},
                             {-1, 2, -0.20016629432446258, 1e-13},
                             {0, INFINITY, -0.69314718055994531, 1e-13},
                             {-INFINITY, -38, -726.55721601882013, 1e-13},
                             {1e-8, 2e-8, -19.339619277157038, 1e-9},
                             {5, 5.000001, -27.234451591028294, 1e-10}};
  for (const auto& c : cases) {
    EXPECT_NEAR(detail::log_mass(c[0], c[1]), c[2], c[3] * std::abs(c[2]))
        << "(" << c[0] << ", " << c[1] << ")";
  }
  EXPECT_EQ(detail::log_mass(-INFINITY, INFINITY), 0.0);
  EXPECT_EQ(detail::log_mass(1.5, 1.5), -INFINITY);
  EXPECT_EQ(detail::log_mass(INFINITY, INFINITY), -INFINITY);
}

}  // namespace
}  // namespace velto
