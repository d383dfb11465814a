/*
 * Checks a parameter that is computed from other parameters instead of being estimated. The
 * fixture parses an expression over two values and hands the tree to a Computation, which
 * evaluates it afresh on each call of params and, when a record is linked, also writes the result
 * to that record and its slots. The rest of the interface is exercised through the base class:
 * queries give empty or neutral answers, some operations raise an error with a fixed text, and a
 * few are accepted without effect.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/debug_text.hpp"
#include "core/error.hpp"
#include "evaluate/parser.hpp"
#include "evaluate/test_trees.hpp"
#include "evaluate/value.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/computation.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/framework/fakes.hpp"

namespace velto {
namespace sem {
namespace {

using velto::test::debug_text;

// "2 * a + b" over two labelled parameters, a = 1.5 and b = -1: value 2.
struct Generated {
  // Declaration order matters: the owner and both values are constructed before the Computation
  // that is given their addresses, and destroyed after it.
  sem_test::FakeEstimator owner;
  evaluate::value a{1.5}, b{-1.0};
  Computation k;

  // The table gives each name a slot number, and register_var must use the same numbers. The tree
  // refers to the two value nodes, so a later change to one of them shows at the next evaluation.
  static evaluate::node* tree(evaluate::value& a, evaluate::value& b) {
    const evaluate::defines table = evaluate::test::table_of({}, {{"a", 0}, {"b", 1}});
    evaluate::node* t = evaluate::ast("2 * a + b", table);
    t->register_var(&a, 0);
    t->register_var(&b, 1);
    return t;
  }
  Generated() : k(&owner, tree(a, b)) {}
};

TEST(Computation, IsAnUnestimatedOutcomeOfTypeElevenWithTheChainsGenerator) {
  Generated g;
  const estimator::Outcome& base = g.k;
  EXPECT_EQ(base.data_type, 11);
  EXPECT_EQ(base.rng, &g.owner.generator);
  EXPECT_EQ(base.n_levels, 0u);
  EXPECT_EQ(base.own_level, 0u);
  EXPECT_TRUE(base.impute);
  EXPECT_TRUE(base.outcome_columns.is_empty());
  EXPECT_TRUE(base.predictor_columns.is_empty());
  EXPECT_TRUE(base.predictor_computes.empty());
  // The plain pointer used for evaluation and the owning handle must name the same tree.
  EXPECT_EQ(g.k.expression, g.k.expression_owner.get());
  EXPECT_FALSE(g.k.link);
  EXPECT_EQ(base.n_estimated(), 0u);
  // Nothing of it is observed, so it reports a single entry of 100 percent missing.
  EXPECT_EQ(base.getMissingPercents(), std::vector<double>{100.0});
  EXPECT_EQ(base.getMissingPercent(), 100.0);
  EXPECT_EQ(base.betas(), nullptr);
  EXPECT_EQ(base.betaCovB(arma::mat(2, 2), 0), 0.0);
  EXPECT_EQ(base.logLiklihood(arma::mat(3, 1)), 0.0);
  EXPECT_TRUE(base.tuneResults().records.empty());
  EXPECT_TRUE(base.tuneResults().label.empty());
  const arma::mat post = base.postDraw(arma::mat(3, 1));
  // No draws, but the one column is kept, so the result differs from a default 0 by 0 matrix.
  EXPECT_EQ(post.n_rows, 0u);
  EXPECT_EQ(post.n_cols, 1u);
  const arma::mat data(4, 2, arma::fill::ones);
  // The data is filled and has 4 rows, so an empty result cannot be blamed on empty input.
  for (const arma::mat& m : {base.latent(data), base.residual(data), base.predicted(data),
                             base.compute_residual(data), base.compute_predicted(data)}) {
    EXPECT_TRUE(m.is_empty());
  }
}

TEST(Computation, ParamsEvaluateTheExpressionAtTheCurrentParameterValues) {
  Generated g;
  estimator::Outcome& base = g.k;
  arma::mat data(3, 2, arma::fill::randu);
  // The copy must be taken before the draw, as draw receives the matrix by a reference it could
  // write through.
  const arma::mat before = data;
  base.draw(data);
  EXPECT_TRUE(arma::approx_equal(data, before, "absdiff", 0.0)) << "draw changes nothing";
  // 2 * 1.5 - 1 = 2. A tolerance of zero works because these numbers are exact in binary.
  EXPECT_TRUE(arma::approx_equal(base.params(), arma::vec{2.0}, "absdiff", 0.0));
  g.a.local = -0.25;
  g.b.local = 4.0;
  // 2 * -0.25 + 4 = 3.5, read without any call to tell the Computation that its inputs changed.
  EXPECT_TRUE(arma::approx_equal(base.params(), arma::vec{3.5}, "absdiff", 0.0));
  // The expression refers to no data column, so neither an empty matrix nor one of random numbers
  // may alter the value.
  for (const arma::mat& any : {arma::mat(), arma::mat(5, 3, arma::fill::randn)}) {
    EXPECT_TRUE(arma::approx_equal(base.params(any), arma::vec{3.5}, "absdiff", 0.0));
  }
  EXPECT_FALSE(g.k.link) << "no record appears without a link";
}

TEST(Computation, ALinkedRecordGetsTheValueInEverySlotAtEachEvaluation) {
  Generated g;
  double s1 = 0, s2 = 0, s3 = 0;
  // The record starts at 9, which differs from both the slots' 0 and the computed 2, so each
  // possible source of a value can be told apart. It holds the addresses of the three doubles,
  // which must be alive whenever params is called.
  g.k.link = std::make_shared<estimator::parameterT<double>>(
      9.0, 1, std::vector<double*>{&s1, &s2, &s3});
  EXPECT_EQ(s1, 0.0) << "linking alone writes nothing";
  g.k.params();
  // The record's own value is overwritten too, not just the slots.
  EXPECT_EQ(g.k.link->value, 2.0);
  EXPECT_EQ(s1, 2.0);
  EXPECT_EQ(s2, 2.0);
  EXPECT_EQ(s3, 2.0);
  g.a.local = 3.0;
  g.k.params(arma::mat(2, 2));  // the data form refreshes the slots as well
  // 2 * 3 - 1 = 5.
  for (double s : {s1, s2, s3, g.k.link->value}) EXPECT_EQ(s, 5.0);
}

TEST(Computation, RefusesWhatAGeneratedParameterDoesNotHave) {
  Generated g;
  estimator::Outcome& base = g.k;
  const arma::mat data(2, 1, arma::fill::zeros);
  const autosolver::solution none;
  // Each case pairs a call with the full text of its error, so rewording a message means changing
  // it here as well. The likelihoodFunc cases also call the function they get back, so they hold
  // whether the refusal comes on request or on use.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { base.logLiklihood(data, 0); }, "Computation does not have logLikelihood."},
      {[&] { base.marginal_logLiklihood(data); },
       "Computation does not have marginal logLikelihood."},
      {[&] { base.likelihoodFunc(estimator::likelihood_data)(data, 0); },
       "Computation does not have logLikelihood."},
      {[&] { base.likelihoodFunc(estimator::likelihood_random)(data, 1); },
       "Computation does not have logLikelihood."},
      {[&] { base.addDist(nullptr, plain_predictor); },
       "ERROR: Cannot add distribution for Computation variables."},
      {[&] { base.addStarts(arma::vec{1.0}); }, "Does not have values as starts."},
      {[&] { base.constraint(param_computation, 0, 0); },
       "Unrecognized constraint for Computation model."},
      {[&] { base.constraint(param_value, 0, 0); },
       "Unrecognized constraint for Computation model."},
      {[&] { base.distributionFunc(plain_predictor, none, 0); },
       "ERROR: Cannot obtain distribution for Computation variables."},
      {[&] { base.distributionFunc(scalar_parameter, none); },
       "ERROR: Cannot obtain distribution for Computation variables."},
      {[&] { base.distributionFunc(variance_parameter); },
       "ERROR: Cannot obtain distribution for Computation variables."},
      {[&] { base.setCentering(new estimator::covariate_link()); },
       "ERROR: Cannot center or use latent means for Computation variables."},
      {[&] { base.addMulti(nullptr); },
       "ERROR: Cannot Set multivariate link in Computation variables."},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    // An error is expected from each call; the case number in the failure text counts from 0 in
    // the order listed.
    EXPECT_EQ(debug_text(cases[k].first), cases[k].second) << "case " << k;
  }
  // The operations that accept and ignore.
  base.addIndicator(estimator::index_column{0, 1}, estimator::indicator_coefficients);
  base.addLL(new estimator::likelihood(), estimator::likelihood_data);
  base.tune();
  // The value is still 2, so the ignored calls have left the expression and its inputs alone.
  EXPECT_TRUE(arma::approx_equal(base.params(), arma::vec{2.0}, "absdiff", 0.0));
}

}  // namespace
}  // namespace sem
}  // namespace velto
