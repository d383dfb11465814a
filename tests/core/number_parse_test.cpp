#include "core/number_parse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/error.hpp"

namespace velto {
namespace {

// The parsers get a begin and an end pointer, so the length of the string bounds the input.
unsigned uint_of(const std::string& s) { return toUint(s.data(), s.data() + s.size()); }
double double_of(const std::string& s) { return toDouble(s.data(), s.data() + s.size()); }

TEST(NumberParse, ToUintAcceptsDigitsWithBlanksAround) {
  const std::pair<std::string, unsigned> cases[] = {
      {"0", 0}, {" 12\t", 12}, {"007", 7}, {"4294967295", 4294967295u}, {"\r\n5\v\f", 5}};
  for (const auto& c : cases) EXPECT_EQ(c.second, uint_of(c.first)) << c.first;
}

TEST(NumberParse, ToUintRefusesAnythingElse) {
  // The last literal is split because a hex escape would otherwise take the following 1 as another
  // digit.
  for (const std::string s : {"+5", "-5", "1.0", "4294967296", "", " ", "1 2", "1x", "\xA0" "1"}) {
    try {
      uint_of(s);
      ADD_FAILURE() << "accepted " << s;
    } catch (const error& e) {
      EXPECT_EQ("Not a positive integer = " + s, e.what());
    }
  }
}

TEST(NumberParse, ToDoubleAcceptsTheRealGrammar) {
  const std::pair<std::string, double> cases[] = {
      {"1e5", 1e5}, {".5", 0.5}, {"5.", 5.0}, {"-2.5E-3", -2.5e-3}, {" 3 ", 3.0}, {"+1", 1.0},
      {" inf ", HUGE_VAL}, {"-Infinity", -HUGE_VAL}};
  for (const auto& c : cases) EXPECT_EQ(c.second, double_of(c.first)) << c.first;
  // NaN compares unequal to itself, so it cannot stand in the table above.
  EXPECT_TRUE(std::isnan(double_of(" nan ")));
  EXPECT_TRUE(std::isnan(double_of("NaN")));
}

TEST(NumberParse, ToDoubleRefusesAnythingElse) {
  for (const std::string s : {"1,5", "", "  ", "1e5x", "x", "1 2", ".", "1\xA0"}) {
    try {
      double_of(s);
      ADD_FAILURE() << "accepted " << s;
    } catch (const error& e) {
      EXPECT_EQ("Not a numeric value = " + s, e.what());
    }
  }
}

TEST(NumberParse, IsNumberFollowsStrtodButRefusesPositiveInfinity) {
  for (const std::string s : {"_pi", "_tau", "1e3", "-inf", "nan", "0x10", " 5", "-1.5e-3", "-infinity"})
    EXPECT_TRUE(isNumber(s)) << s;
  for (const std::string s : {"inf", "+inf", "infinity", "1e3x", "", "5 ", "x1", "1e999", "_PI", " _pi"})
    EXPECT_FALSE(isNumber(s)) << s;
}

}  // namespace
}  // namespace velto
