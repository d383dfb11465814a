/*
 * Checks the text each centering constant converts to, and that a value cast from 4, matching none
 * of them, throws error_debug with a fixed message.
 */
#include "core/centering.hpp"

#include <gtest/gtest.h>

#include "core/error.hpp"

namespace velto {
namespace {

TEST(Centering, Names) {
  EXPECT_EQ("none", convert::to_string(lm::none));
  EXPECT_EQ("noc", convert::to_string(lm::noc));
  EXPECT_EQ("cgm", convert::to_string(lm::cgm));
  EXPECT_EQ("cwc", convert::to_string(lm::cwc));
  try {
    convert::to_string(static_cast<lm>(4));
    FAIL() << "accepted";
  } catch (const error_debug& e) {
    EXPECT_STREQ("Centering not recognized.", e.what());
  }
}

}  // namespace
}  // namespace velto
