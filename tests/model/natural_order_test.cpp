/*
 * Checks the name comparison that orders x2 before x10, in both directions for each pair.
 */
#include "model/natural_order.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velto {
namespace model {
namespace {

TEST(NaturalOrder, DigitRunsCompareByValueOtherRunsByBytes) {
  const std::string huge = "b18446744073709551615000";  // beyond every integer type
  const struct {
    // When less and greater are both false, the two names count as equal.
    std::string a, b;
    bool less, greater;
  } cases[] = {
      {"x2", "x10", true, false},
      {"b", "b1", true, false},
      {"B", "a", true, false},
      {"x007", "x7", false, false},  // one value
      {"Y1", "y1", false, false},    // letter case alone orders nothing
      {"b9", huge, true, false},
      {huge, "b0" + huge.substr(1), false, false},
      {huge, huge + "0", true, false},
      {"b99999999999999999999", "b100000000000000000000", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(natural_less(c.a, c.b), c.less) << c.a << " < " << c.b;
    EXPECT_EQ(natural_less(c.b, c.a), c.greater) << c.b << " < " << c.a;
    // Equality has to agree with the order: it holds exactly when neither name sorts before the
    // other.
    EXPECT_EQ(natural_equal(c.a, c.b), !c.less && !c.greater) << c.a << " = " << c.b;
  }
}

}  // namespace
}  // namespace model
}  // namespace velto
