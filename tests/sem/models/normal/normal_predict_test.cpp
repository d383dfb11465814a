#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>

#include "core/error.hpp"
#include "evaluate/parser.hpp"
#include "sem/framework/transform.hpp"
#include "sem/models/core/fake_multi.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/normal/normal_fixtures.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::normal_world;

sem::estimator::compute term(const char* text) {
  return sem::estimator::compute(evaluate::opt_ast(text));
}

/// The cluster (0-based) of every data row, from an identifier column that
/// counts from 1.
arma::uword cluster_of(const arma::Mat<double>& data, arma::uword row, arma::uword id_column) {
  return static_cast<arma::uword>(data(row, id_column)) - 1;
}

void expect_columns(const arma::Mat<double>& got, const arma::Mat<double>& want) {
  ASSERT_EQ(got.n_rows, want.n_rows);
  ASSERT_EQ(got.n_cols, want.n_cols);
  EXPECT_TRUE(arma::approx_equal(got, want, "absdiff", 1e-12)) << got << want;
}

// Two levels, 4 clusters of 3 rows: y on an intercept, x1 and the computed
// x1 * x2, with random effects on the intercept, x1 and the computed x2.
TEST(NormalPredictions, HeldRandomEffectsAndComputedTermsOnTheDataRows) {
  normal_world w({3}, 4);
  normal_setup s;
  s.predictors = {0, 2};
  s.predictor_computes = {term("#DATA(2) * #DATA(3)")};
  s.levels = {{0, 2}};
  s.level_computes = {{term("#DATA(3)")}};
  s.priors = {2, 1};
  const auto m = w.make(s);
  m->beta = {0.5, -1.0, 2.0};
  m->random_effects[0] = {{0.1, 0.2, 0.3}, {-0.4, 0.5, -0.6}, {0.7, -0.8, 0.9}, {1.0, 1.1, -1.2}};

  const arma::Mat<double>& d = w.data;
  arma::Col<double> eta(d.n_rows);
  arma::Mat<double> u(d.n_rows, 3);
  for (arma::uword i = 0; i < d.n_rows; ++i) {
    const arma::uword j = cluster_of(d, i, normal_world::id_column);
    u.row(i) = m->random_effects[0].row(j);
    eta[i] = 0.5 - 1.0 * d(i, 2) + 2.0 * d(i, 2) * d(i, 3) + u(i, 0) + u(i, 1) * d(i, 2) +
             u(i, 2) * d(i, 3);
  }
  expect_columns(m->compute_predicted(d), eta);
  expect_columns(m->compute_residual(d), d.col(1) - eta);
  expect_columns(m->compute_latent(d), u);
  // At the observation level the selectors give the same.
  expect_columns(m->predicted(d), eta);
  expect_columns(m->residual(d), d.col(1) - eta);
  expect_columns(m->latent(d), u);

  // A residual block's part of the residual is not part of the prediction.
  auto block = std::make_shared<sem_test::FakeMulti>(&w.owner);
  m->multi = block;
  expect_columns(m->predicted(d), eta);
  expect_columns(m->residual(d), d.col(1) - eta);
  EXPECT_TRUE(block->asked.empty());

  // The computing members take the model's rows, no fewer.
  EXPECT_THROW(m->compute_predicted(arma::Mat<double>(d.rows(0, 5))), error_debug);
}

// The linear predictor written into a column over the caller's memory: with
// a computed term (the general sums) and with data columns only (the sums
// grouped by column and by run of a cluster's rows); the columns beside it
// are left alone.
TEST(NormalPredictions, TheLinearPredictorIsWrittenInPlace) {
  normal_world w({3}, 4);
  const arma::Mat<double>& d = w.data;
  for (const bool computed : {true, false}) {
    SCOPED_TRACE(computed ? "a computed term" : "data columns only");
    normal_setup s;
    s.predictors = {0, 2, 3};
    if (computed) {
      s.predictors = {0, 2};
      s.predictor_computes = {term("#DATA(3)")};
    }
    s.levels = {{0, 2}};
    s.priors = {2, 1};
    const auto m = w.make(s);
    m->beta = {0.5, -1.0, 2.0};
    m->random_effects[0] = {{0.1, 0.2}, {-0.4, 0.5}, {0.7, -0.8}, {1.0, 1.1}};
    arma::Col<double> eta(d.n_rows);
    for (arma::uword i = 0; i < d.n_rows; ++i) {
      const arma::rowvec u = m->random_effects[0].row(cluster_of(d, i, normal_world::id_column));
      eta[i] = 0.5 - 1.0 * d(i, 2) + 2.0 * d(i, 3) + u[0] + u[1] * d(i, 2);
    }
    arma::Mat<double> out(d.n_rows, 3, arma::fill::value(7.0));
    arma::Col<double> column(out.colptr(1), d.n_rows, false, true);
    m->linear_predictor(d, column);
    expect_columns(out.col(1), eta);
    EXPECT_TRUE(arma::all(out.col(0) == 7.0) && arma::all(out.col(2) == 7.0));
  }
}

TEST(NormalPredictions, NamedRandomEffectsAndOwnLevelPhantomsAreReadFromTheData) {
  normal_world w({3}, 4);
  // Columns 6 and 7: copies of the random effects, made to differ within
  // clusters so that every row must be read; column 8: a phantom variable.
  w.data.resize(w.data.n_rows, 9);
  w.data.col(6) = arma::regspace<arma::Col<double>>(0, 11) * 0.2 - 1.0;
  w.data.col(7) = arma::regspace<arma::Col<double>>(11, -1, 0) * 0.15;
  w.data.col(8) = arma::linspace<arma::Col<double>>(-2.0, 3.0, 12);
  const arma::Mat<double>& d = w.data;

  for (const bool own_phantom : {true, false}) {
    SCOPED_TRACE(own_phantom ? "phantom at the own level" : "phantom at level 2 only");
    normal_setup s;
    s.predictors = {0};
    s.levels = {{0, 2}};
    s.priors = {2, 1};
    s.phantoms = own_phantom ? std::vector<index_column>{{8}, {}}
                             : std::vector<index_column>{{}, {8}};
    const auto m = w.make(s);
    m->beta = {1.5};
    m->random_effect_columns = {index_column{6, 7}};
    if (own_phantom) m->phantom_loadings = {0.7};

    arma::Col<double> eta = 1.5 + d.col(6) + d.col(7) % d.col(2);
    if (own_phantom) eta += 0.7 * d.col(8);
    expect_columns(m->compute_predicted(d), eta);
    expect_columns(m->residual(d), d.col(1) - eta);
    expect_columns(m->latent(d), d.cols(6, 7));
  }
}

TEST(NormalPredictions, ResidualOfATransformedOutcome) {
  normal_world w({3}, 4);
  normal_setup s;
  s.predictors = {0, 2};
  const auto m = w.make(s);
  m->beta = {0.25, 0.75};
  const std::unique_ptr<evaluate::node> forward(evaluate::opt_ast("exp(#DATA(0))"));
  const std::unique_ptr<evaluate::node> inverse(evaluate::opt_ast("log(#DATA(0))"));
  m->outcome_transform.forward = forward.get();
  m->outcome_transform.inverse = inverse.get();

  const arma::Mat<double>& d = w.data;
  const arma::Col<double> eta = 0.25 + 0.75 * d.col(2);
  m->outcome_transform.identity = false;
  expect_columns(m->compute_residual(d), arma::exp(d.col(1)) - eta);
  expect_columns(m->residual(d), arma::exp(d.col(1)) - eta);
  // The identity flag wins over the trees.
  m->outcome_transform.identity = true;
  expect_columns(m->compute_residual(d), d.col(1) - eta);
}

// A level-2 model in three levels (3 level-3 clusters of 2 level-2 units of
// 2 rows): its units stand for the first row of each level-2 cluster, and
// every data row carries its unit's values.
TEST(NormalPredictions, LevelTwoModelGivesEveryDataRowItsUnitsValues) {
  normal_world w({2, 2}, 3);
  normal_setup s;
  s.own_level = 1;
  s.predictors = {0, 2};
  s.levels = {{0}};
  const auto m = w.make(s);
  m->beta = {-0.5, 1.25};
  m->random_effects[0] = arma::Mat<double>{0.4, -1.1, 0.6}.t();

  const arma::Mat<double>& d = w.data;
  arma::Col<double> unit_eta(6), unit_resid(6);
  for (arma::uword k = 0; k < 6; ++k) {
    const arma::uword r = 2 * k;  // first row of level-2 unit k
    unit_eta[k] = -0.5 + 1.25 * d(r, 2) + m->random_effects[0](k / 2, 0);
    unit_resid[k] = d(r, 1) - unit_eta[k];
  }
  const arma::uvec unit_rows = arma::regspace<arma::uvec>(0, 2, 10);
  expect_columns(m->compute_predicted(arma::Mat<double>(d.rows(unit_rows))), unit_eta);

  arma::Col<double> eta(12), resid(12), latent(12);
  for (arma::uword i = 0; i < 12; ++i) {
    eta[i] = unit_eta[i / 2];
    resid[i] = unit_resid[i / 2];
    latent[i] = m->random_effects[0](i / 4, 0);
  }
  expect_columns(m->predicted(d), eta);
  expect_columns(m->residual(d), resid);
  expect_columns(m->latent(d), latent);
}

TEST(NormalPredictions, WithoutRandomEffectLevelsLatentValuesAreEmpty) {
  {
    normal_world one({}, 6);
    normal_setup s;
    s.predictors = {0, 2};
    const auto m = one.make(s);
    m->beta = {1.0, -2.0};
    expect_columns(m->predicted(one.data), 1.0 - 2.0 * one.data.col(2));
    EXPECT_EQ(m->compute_latent(one.data).n_elem, 0u);
    EXPECT_EQ(m->latent(one.data).n_elem, 0u);
  }
  {
    // The highest level of two: one row per data row, no columns.
    normal_world two({2}, 4);
    normal_setup s;
    s.own_level = 1;
    s.predictors = {0};
    const auto m = two.make(s);
    m->beta = {3.0};
    const arma::Mat<double> latent = m->latent(two.data);
    EXPECT_EQ(latent.n_rows, 8u);
    EXPECT_EQ(latent.n_cols, 0u);
    expect_columns(m->predicted(two.data), arma::Col<double>(8, arma::fill::value(3.0)));
  }
}

}  // namespace
}  // namespace velto
