/*
 * Checks what the ordinal model reports to its callers: the number of estimated parameters, the
 * tuning records, the predicted probabilities and the requests it refuses. Counts are compared
 * with sums worked out per case, and record order is read off distinct multipliers planted
 * beforehand. Refusals run through a helper that turns whatever is thrown into text, so the kind
 * of exception and its message can be compared together.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <functional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "evaluate/pair.hpp"
#include "sem/models/ordinal/ordinal_fixtures.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::ordinal_world;

// Handlers are tried in order, so the library's own error is caught first and gets its own prefix
// even where it is also a std::exception.
std::string thrown_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const error& e) {
    return std::string("error: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
  return "no error";
}

// Estimated parameters: the drawn coefficients, every level's covariance
// triangle, and the free thresholds (not the first, not the residual
// variance).
TEST(OrdinalOutputs, CountsTheEstimatedParameters) {
  struct row {
    const char* name;
    std::vector<double> cuts;
    index_column drawn;  ///< empty: all drawn
    unsigned expected;
  };
  // Four categories have three thresholds, two of them free: 3 + 2 = 5, or 2 + 2 = 4 when two
  // coefficients are drawn. The binary model has no free threshold.
  const std::vector<row> rows = {
      {"binary, 3 coefficients", {0.0}, {}, 3},
      {"4 categories, 3 coefficients", {-0.5, 0.3, 1.0}, {}, 5},
      {"4 categories, 2 of 3 drawn", {-0.5, 0.3, 1.0}, {0, 2}, 4},
  };
  for (const row& r : rows) {
    ordinal_world w({}, 30, r.cuts, 3);
    auto m = w.make_ordinal();
    // An empty list is not passed on; the model then stays as built, with every coefficient drawn.
    if (!r.drawn.is_empty()) m->addIndicator(r.drawn, sem::estimator::indicator_coefficients);
    EXPECT_EQ(m->n_estimated(), r.expected) << r.name;
  }
  ordinal_world w({3}, 10, {0.0, 1.0}, 3);
  normal_setup s;
  s.levels = {index_column{0, 2}};
  auto m = w.make_ordinal(s);
  // Three coefficients, three distinct entries of the 2 x 2 covariance, and one free threshold out
  // of two.
  EXPECT_EQ(m->n_estimated(), 3u + 3u + 1u) << "random intercept and slope";
}

// Tuning records: threshold, latent, imputation, then one per level; the
// predicted probabilities of every category sum to 1 and the linear
// predictor comes last; transformations and the variance factor are refused.
TEST(OrdinalOutputs, RecordsPredictionsAndRefusals) {
  ordinal_world w({3}, 10, {-0.5, 0.3, 1.0}, 4);
  normal_setup s;
  s.levels = {index_column{0}};
  auto m = w.make_ordinal(s);
  m->thresh_tune.multiplier = 1.1;
  m->latent_tune.multiplier = 2.2;
  m->impute_tune.multiplier = 3.3;
  m->level_tunes[0].multiplier = 4.4;
  const sem::tune_results records = m->tuneResults();
  ASSERT_EQ(records.records.size(), 4u);
  EXPECT_EQ(records.label, "");
  // Record k must hold 1.1 * (k + 1), which fixes the order. The comparison allows a few rounding
  // steps, as 1.1 * 3 is not exactly 3.3 in doubles.
  for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(records.records[k].multiplier, 1.1 * (k + 1));

  const arma::Mat<double> p = m->predicted(w.data);
  ASSERT_EQ(p.n_rows, w.data.n_rows);
  ASSERT_EQ(p.n_cols, 4u + 1u);
  EXPECT_LT(arma::abs(arma::sum(p.cols(0, 3), 1) - 1.0).max(), 1e-12);

  // A default pair is the identity and is accepted; clearing the flag on the next one is what
  // brings the refusal.
  evaluate::pair identity;
  EXPECT_EQ(thrown_text([&] { m->addTransform(identity); }), "no error");
  evaluate::pair log_pair;
  log_pair.identity = false;
  EXPECT_EQ(thrown_text([&] { m->addTransform(log_pair); }),
            "error: ERROR: Cannot perform transformations on Ordinal Variables.");
  EXPECT_NE(thrown_text([&] { m->distributionFunc(sem::variance_parameter); })
                .find("Cannot obtain distribution for Ordinal variables."),
            std::string::npos);
  EXPECT_NE(thrown_text([&] {
              m->addDist(nullptr, sem::computed_predictor);
            }).find("Unable to set autosolver for Ordinal."),
            std::string::npos);
}

}  // namespace
}  // namespace velto
