// One NOMINAL word: a name with an optional reference category.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/nominal_name.hpp"

namespace velto {
namespace {

TEST(NominalName, NameAndReference) {
  struct row {
    const char* word;
    const char* name;
    double reference;  // NaN: none
  };
  // The last opening parenthesis splits the word, so x(1)(2) is the name x(1) with reference 2.
  // The closing one may be absent, and text after it is ignored: x(1)y gives x and 1.
  const row rows[] = {
      {"x", "x", std::nan("")}, {"x(2)", "x", 2.0},   {"x(2", "x", 2.0},
      {"x(1)(2)", "x(1)", 2.0}, {"x(1)y", "x", 1.0},  {"grp(-1.5)", "grp", -1.5},
  };
  for (const row& r : rows) {
    const nominal_name entry(r.word);
    EXPECT_EQ(entry.name, r.name) << r.word;
    // NaN is unequal to itself, so an absent reference cannot be checked with EXPECT_EQ.
    if (std::isnan(r.reference))
      EXPECT_TRUE(std::isnan(entry.reference)) << r.word;
    else
      EXPECT_EQ(entry.reference, r.reference) << r.word;
  }
}

TEST(NominalName, MalformedWordsNameThemselves) {
  for (const char* word : {"x)", "x)2(", "(2)", "x()", "x(a)", "x(1)(", ""}) {
    try {
      nominal_name entry(word);
      // Non-fatal, so the remaining words are still tried.
      ADD_FAILURE() << "accepted " << word;
    } catch (const error& e) {
      // Checks that the whole word is passed on to the message; the wording itself is pinned once,
      // after the loop.
      EXPECT_EQ(std::string(e.what()), nominal_name::error(word).what()) << word;
    }
  }
  EXPECT_EQ(std::string(nominal_name::error("b(x)").what()),
            "ERROR: NOMINAL command not correctly specified.\n"
            "       Names must take on the following form:\n\n"
            "       NOMINAL: variable_name(reference_value);\n\n"
            "       Problem command: b(x)");
}

}  // namespace
}  // namespace velto
