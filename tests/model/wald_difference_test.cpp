/*
 * Checks what subtracting a restricted model from a full one yields. Two single models give a
 * difference with one entry per parameter row of the full model, saying whether and against what
 * value that row is tested. Two model lists are first paired by outcome and link, and give a
 * waldtest that holds the differences with their place in the whole parameter vector. From there
 * select(), values() and contrasts() produce the rows to test. The refusal tests compare complete
 * messages, which for most pairs quote both statements in their printed form.
 */
#include "model/difference.hpp"
#include "model/waldtest.hpp"

#include "model/fixtures.hpp"
#include "model/model_list_test_support.hpp"
#include "model/model_test_support.hpp"
#include "model/wald_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

using model_test::listOf;
using model_test::parse;
using model_test::thrown;
using wald_test::shown;

// Gives the tail that a refusal adds to name both models. The arguments are statements as printed,
// not as typed: "y ~ x" appears as "y ~ Intercept x".
std::string pairOf(const std::string& full, const std::string& restricted) {
  return "\n       Full Model:\n         " + full + "\n       Restricted Model:\n         " +
         restricted;
}

// One pair of statements with the expected marks. A dot is a row left alone, a number is the value
// the row is tested against, and "@b1" is a label both models share, which adds no test.
struct Nested {
  int levels;
  std::string full;
  std::string restricted;
  std::string tested;  // one mark per row of the full model's parameters
};

TEST(WaldDifference, RestrictedModelsMarkTheFullModelsRows) {
  // In the row with "| x z" the three random terms own 3 * 4 / 2 = 6 rows, stored as a lower
  // triangle row by row. Dropping x, the second term, marks its covariance with the intercept (row
  // 1), its variance (row 2) and its covariance with z (row 4). The four rows after these six stay
  // untouched.
  const Nested rows[] = {
      // residual, intercept, x, z: z left out is tested against 0
      {1, "y ~ x z", "y ~ x", ". . . 0"},
      {1, "y ~ x z", "y ~ x@0.5 z", ". . 0.500000 ."},
      {1, "y ~ x@b1 z", "y ~ x@B1", ". . @b1 0"},
      {1, "y ~ x@b1 z@0.5", "y ~ x@b1 z@0.5", ". . @b1 ."},
      // an intercept fixed at exactly 0 is no term to find
      {1, "y ~ x 0", "y ~ 0", ". 0"},
      // one row per dummy code
      {1, "y ~ g z", "y ~ z", ". . 0 0 ."},
      // no residual row on the logit scale
      {1, "logit(b01) ~ x z", "logit(b01) ~ x", ". . 0"},
      // a dropped slope fixes its variance and the covariances of its row...
      {2, "y ~ x | x", "y ~ x", ". 0 0 . . ."},
      // ...and of its column
      {2, "y ~ x z | x z", "y ~ x z | z", ". 0 0 . 0 . . . . ."},
      // the cluster level just above the outcome first
      {3, "y ~ x | x[L2]", "y ~ x", ". 0 0 . . . ."},
  };
  for (const Nested& row : rows) {
    // Each pair gets fresh variables for its number of levels, so nothing carries over from the
    // pair before.
    auto v = model_test::with_levels(row.levels);
    const Model full = parse(v, row.full);
    const model::difference d = full - parse(v, row.restricted);
    EXPECT_EQ(shown(d.parameters), row.tested) << row.full << " / " << row.restricted;
    // The entries line up with the rows the full model owns.
    EXPECT_EQ(d.parameters.size(), full.parameters().size()) << row.full;
  }
}

// The rows of "y ~ x z" are residual 0, intercept 1, x 2 and z 3. With the model starting at row
// 10, the dropped z is row 13, and "13:1 = 0" reads as weight 1 on row 13, tested against 0.
TEST(WaldDifference, DroppedPredictorGivesOneContrastRowAtItsEstimate) {
  auto v = model_test::single_level();
  model::difference d = parse(v, "y ~ x z") - parse(v, "y ~ x");
  // Subtracting two single models cannot know where the full model sits in the parameter vector,
  // so the start is set by hand; subtracting lists fills it in.
  d.firstEstimate = 10;
  EXPECT_EQ(d.select(), (std::vector<std::uint32_t>{13}));
  EXPECT_EQ(d.values(), (std::vector<double>{0.0}));
  EXPECT_EQ(shown(d.contrasts()), (std::vector<std::string>{"13:1 = 0"}));

  const model::difference fixed = parse(v, "y ~ x z") - parse(v, "y ~ x@0.5 z");
  // The start is left at its default here, so x stays at row 2. The fixed 0.5 becomes the tested
  // value, not the weight.
  EXPECT_EQ(shown(fixed.contrasts()), (std::vector<std::string>{"2:1 = 0.5"}));
}

// Both sides are lists of statements because some refusals come from pairing the lists, before two
// models are compared.
struct Refused {
  int levels;
  std::vector<std::string> full;
  std::vector<std::string> restricted;
  std::string message;
};

// Which message appears depends on the order of the checks. A restricted model with more terms
// than the full one gets the general message, while one with as many terms but an unknown one is
// told what was not found. Leaving out a labelled predictor counts as fixing its label, just as
// writing "x@0" does.
TEST(WaldDifference, RefusedPairsNameBothStatements) {
  const std::string predictor = "ERROR: Non nested model in model test. A predictor was not found.";
  const std::string effect = "ERROR: Non nested model in model test. A random effect was not found.";
  const std::string nonNested = "ERROR: Non nested model in model test.";
  const std::string fixing =
      "ERROR: The restricted model cannot fix label parameters.\n"
      "       To fix a parameter to a value use:\n"
      "          parameter = value;";
  const Refused rows[] = {
      {1, {"y ~ x"}, {"y ~ z"}, predictor + pairOf("y ~ Intercept x", "y ~ Intercept z")},
      {1, {"y ~ x 0"}, {"y ~ 1@0.5"}, predictor + pairOf("y ~ x", "y ~ Intercept@0.500000")},
      {1, {"y ~ x"}, {"y ~ x z"}, nonNested + pairOf("y ~ Intercept x", "y ~ Intercept x z")},
      // more random terms: refused before the unknown predictor is looked at
      {2, {"y ~ x z | 1"}, {"y ~ fx | x"},
       nonNested + pairOf("y ~ Intercept x z", "y ~ Intercept fx | Intercept x")},
      {2, {"y ~ x | x"}, {"y ~ x | z"},
       effect + pairOf("y ~ Intercept x | Intercept x", "y ~ Intercept x | Intercept z")},
      {1, {"y ~ x@0.5"}, {"y ~ x@1"},
       "ERROR: The fixed parameters must match between full and restricted model." +
           pairOf("y ~ Intercept x@0.500000", "y ~ Intercept x@1")},
      {1, {"y ~ x@b1"}, {"y ~ x@b2"},
       "ERROR: The restricted and full models must have the same parameter labels." +
           pairOf("y ~ Intercept x@b1", "y ~ Intercept x@b2")},
      {1, {"y ~ x@b1 z"}, {"y ~ z"}, fixing + pairOf("y ~ Intercept x@b1 z", "y ~ Intercept z")},
      {1, {"y ~ x@b1"}, {"y ~ x@0"}, fixing + pairOf("y ~ Intercept x@b1", "y ~ Intercept x@0")},
      {1, {"y ~ x"}, {"z ~ x"},
       "ERROR: Could not find matching model in WALDTEST command.\n"
       "       Problem model: z ~ Intercept x"},
      // the link must match too
      {1, {"b01 ~ x"}, {"logit(b01) ~ x"},
       "ERROR: Could not find matching model in WALDTEST command.\n"
       "       Problem model: logit(b01) ~ Intercept x"},
  };
  for (const Refused& row : rows) {
    auto v = model_test::with_levels(row.levels);
    // Both lists are read outside the lambda, so only the subtraction can supply the expected
    // message.
    const ModelList full = listOf(v, row.full);
    const ModelList restricted = listOf(v, row.restricted);
    EXPECT_EQ(thrown([&] { full - restricted; }), row.message) << row.restricted.front();
  }
}

TEST(WaldDifference, OutcomesThatCannotBeTested) {
  auto v = model_test::single_level();
  // Single models with different outcomes reach the comparison and fail there; in lists the same
  // mismatch is reported as no matching model.
  EXPECT_EQ(thrown([&] { parse(v, "y ~ x") - parse(v, "z ~ x"); }),
            "ERROR: Not equivalent outcomes in model test." +
                pairOf("y ~ Intercept x", "z ~ Intercept x"));

  const Model phantom = wald_test::stand_in(v, "y#cor#z", data::phantom, model::phantom);
  // Subtracting the model from itself rules out a nesting problem, so the kind of outcome alone
  // causes the refusal. The next two cases do the same.
  EXPECT_EQ(thrown([&] { phantom - phantom; }),
            "ERROR: WALDTEST cannot be used for phantom variables.");

  Model two = parse(v, "y ~ x");
  two.outcomes.emplace_back(v["z"], model::plain);
  EXPECT_EQ(thrown([&] { two - two; }), "ERROR: WALDTEST cannot be used for multivariate outcomes.");

  Model none = parse(v, "y ~ x");
  // A model without outcomes is reported as an internal error, unlike the refusals around it.
  none.outcomes.clear();
  EXPECT_EQ(thrown([&] { none - none; }), "internal error: No outcomes in model.");

  const ModelList full = listOf(v, {"y ~ x", "z ~ x"});
  ModelList restricted;
  restricted.models.push_back(two);
  EXPECT_EQ(thrown([&] { full - restricted; }),
            "ERROR: WALDTEST cannot be used for multivariate outcomes.");
  // assign replaces the model pushed before, leaving the block as the only restricted model. It
  // gets its own message, which points to the "parameter = value" form.
  restricted.models.assign(1, wald_test::block_of(v, {"y", "z"}, {}));
  EXPECT_EQ(thrown([&] { full - restricted; }),
            "ERROR: Cannot specify WALDTEST model differences with multivariate\n"
            "       models. Specify tests via the 'parameter = value'\n"
            "       specificaiton.");
}

struct Pairing {
  std::vector<model::link> links;  // of the full models of y, in list order
  int paired;                      // position of the full model, -1 for none
};

// A linear restricted model takes a full model with the identity or with_scale link first. The
// yjt_scale link is used only when neither is in the list, even if it comes earlier, and plain yjt
// is never paired.
TEST(WaldDifference, LinearOutcomeIsPairedWithItsVarianceModelledModel) {
  const Pairing rows[] = {
      {{model::link_with_scale}, 0},
      {{model::link_yjt_scale}, 0},
      {{model::link_yjt_scale, model::link_with_scale}, 1},
      {{model::link_yjt_scale, model::link_identity}, 1},
      {{model::link_yjt}, -1},
  };
  for (const Pairing& row : rows) {
    auto v = model_test::single_level();
    ModelList full;
    for (model::link link : row.links) {
      full.models.push_back(parse(v, "y ~ x"));
      // The statement is read as an ordinary linear model and its link is then overwritten, which
      // also changes the rows the model owns.
      full.models.back().link = link;
    }
    const ModelList restricted = listOf(v, {"y ~ 1"});
    // This case must leave the loop before the position is used as an index below, where -1 would
    // turn into a huge number.
    if (row.paired < 0) {
      EXPECT_EQ(thrown([&] { full - restricted; }),
                "ERROR: Could not find matching model in WALDTEST command.\n"
                "       Problem model: y ~ Intercept");
      continue;
    }
    const model::waldtest test = full - restricted;
    ASSERT_EQ(test.differences.size(), 1u);
    EXPECT_EQ(test.differences[0].position, row.paired);
    const bool scale = row.links[static_cast<std::size_t>(row.paired)] != model::link_identity;
    // A modelled variance owns four summaries in place of one residual row.
    EXPECT_EQ(shown(test.differences[0].parameters), scale ? ". . . . . 0" : ". . 0");
  }
}

// The models ahead of y shift its rows by amounts that are easy to miscount, so the test looks up
// names in the parameter vector instead of expecting fixed numbers. The prefix "2:" is the
// zero-based position of the y model in the list.
TEST(WaldDifference, ContrastsIndexTheRowsOfTheParameterVector) {
  auto v = model_test::single_level();
  ModelList full;
  full.models.push_back(wald_test::stand_in(v, "y#cor#z", data::phantom, model::phantom));
  full.add_model(block::one_model("g ~ x", ""), v.list);  // rows for each of two dummy codes
  full.add_model(block::one_model("y ~ x z", ""), v.list);
  full.models.push_back(wald_test::stand_in(v, "p", data::computation, model::parameter_computation));
  const std::vector<std::string> vector = wald_test::parameter_vector(full);

  const model::waldtest test = full - listOf(v, {"y ~ x"});
  ASSERT_EQ(test.differences.size(), 1u);
  const model::difference& d = test.differences[0];
  ASSERT_EQ(d.select().size(), 1u);
  EXPECT_EQ(vector.at(d.select()[0]), "2:    Fixed : z");
  EXPECT_EQ(vector.at(static_cast<std::size_t>(d.firstEstimate)), "2: Variance : Residual Var.");
  EXPECT_EQ(vector.at(static_cast<std::size_t>(d.lastEstimate)), "2: R2: Residual Variation");
  // lastEstimate is inclusive: the row right after it already belongs to the next model.
  EXPECT_EQ(vector.at(static_cast<std::size_t>(d.lastEstimate) + 1), "3: p");
}

// With no restricted model there is nothing to pair, and the result is an empty test, not an
// error.
TEST(WaldDifference, EmptyRestrictedListTestsNothing) {
  auto v = model_test::single_level();
  const model::waldtest test = listOf(v, {"y ~ x"}) - ModelList();
  EXPECT_TRUE(test.differences.empty());
  EXPECT_TRUE(test.contrasts().empty());
}

}  // namespace
}  // namespace velto
