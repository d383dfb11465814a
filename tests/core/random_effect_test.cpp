/*
 * Feeds texts of the form name = outcome | predictor[identifier] to the random_effect constructor
 * and compares the parts, and the text that fullline() writes back, with a table. Texts that do
 * not fit the form must raise the user error with its exact wording. The last test changes a copy
 * to show that it shares no state with its source.
 */
#include "core/random_effect.hpp"

#include "core/error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velto {
namespace {

TEST(RandomEffect, ParsesTheFourParts) {
  struct Case {
    const char* text;
    const char* name;
    const char* outcome;
    const char* predictor;
    const char* identifier;
    const char* fullline;
  };
  // An empty predictor stands for the random intercept. The word in any case, a 1, or no "|" at
  // all leave it empty, and fullline() then writes Intercept.
  const Case cases[] = {
      {"u1 = y | x[school]", "u1", "y", "x", "school", "u1 = y | x[school]"},
      {"u0 = y | 1[school]", "u0", "y", "", "school", "u0 = y | Intercept[school]"},
      {"u0 = y | intercept[school]", "u0", "y", "", "school", "u0 = y | Intercept[school]"},
      {"u0 = y | INTERCEPT[school]", "u0", "y", "", "school", "u0 = y | Intercept[school]"},
      {"u0 = y[school]", "u0", "y", "", "school", "u0 = y | Intercept[school]"},
      {"  u1 =  y |  x [ school ] ", "u1", "y", "x", "school", "u1 = y | x[school]"},
      {"u1 = y | x[school", "u1", "y", "x", "school", "u1 = y | x[school]"},
      // case is kept as written
      {"Slope = Math | SES[SchoolID]", "Slope", "Math", "SES", "SchoolID",
       "Slope = Math | SES[SchoolID]"},
      // only the last "[" and "]" delimit the identifier
      {"u = y | x[a][b]", "u", "y", "x[a]", "b", "u = y | x[a][b]"},
      // a "[" before the "|": the predictor runs to the end of the text
      {"u = y[c] | x", "u", "y[c]", "x", "c", "u = y[c] | x[c]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const random_effect re(c.text);
    EXPECT_EQ(re.name, c.name);
    EXPECT_EQ(re.outcome, c.outcome);
    EXPECT_EQ(re.predictor, c.predictor);
    EXPECT_EQ(re.identifier, c.identifier);
    EXPECT_EQ(re.fullline(), c.fullline);
  }
}

TEST(RandomEffect, RefusesTextsOfTheWrongForm) {
  const char* texts[] = {"u1 = y | x", "u1 y | x[school]", "u1 = y = z | x[school]",
                         "u1 = y | x]school[", "", "="};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    // FAIL() returns from the test, so the first accepted text ends the loop. The handler for
    // error_debug stands before the one for error, so an internal failure is reported as such.
    try {
      random_effect re(t);
      FAIL() << "accepted";
    } catch (const error_debug&) {
      FAIL() << "internal error instead of a user error";
    } catch (const error& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("ERROR: RANDOMEFFECT command not correctly specified.\n"
                            "       Command must be the following form:\n\n"
                            "       new name = outcome | predictor[identifier]\n\n"
                            "       Problem command: ") +
                    t);
    }
  }
}

TEST(RandomEffect, CopiesAreIndependent) {
  random_effect a("u1 = y | x[school]");
  random_effect b = a;
  // fullline() works from the current parts, so clearing the predictor turns b into a random
  // intercept while a keeps x.
  b.predictor.clear();
  EXPECT_EQ(a.fullline(), "u1 = y | x[school]");
  EXPECT_EQ(b.fullline(), "u1 = y | Intercept[school]");
}

}  // namespace
}  // namespace velto
