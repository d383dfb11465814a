// What the chain driver collects once per sampling iteration, written straight
// into its result: the likelihood cube and the residual-correlation draw.
#include <gtest/gtest.h>

#include <armadillo>

#include <memory>
#include <vector>

#include "core/densities.hpp"
#include "core/random.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/query_fakes.hpp"
#include "sem/sampler/residual_covariance.hpp"

namespace velto {
namespace {

using model_test::thrown;
using sem_test::fake_set;
using sem_test::QueryFake;

/// Answers with residuals of a chosen number of columns, whatever its
/// outcome columns.
class ResidualColumnsFake : public QueryFake {
 public:
  ResidualColumnsFake(const sem::Estimator* owner, int type, unsigned own, unsigned n_outcomes,
                      unsigned first_column, double tag, std::vector<arma::uword> level_units,
                      bool impute_flag)
      : Outcome(owner, type,
                arma::regspace<sem::estimator::index_column>(first_column,
                                                             first_column + n_outcomes - 1),
                {}, std::vector<sem::estimator::index_column>{},
                static_cast<unsigned>(level_units.size()), own, impute_flag),
        QueryFake(owner, type, own, n_outcomes, first_column, tag, level_units, impute_flag) {}

  arma::uword residual_columns = 1;
  arma::Mat<double> compute_residual(const arma::Mat<double>& D) const override {
    return arma::Mat<double>(D.n_rows, residual_columns, arma::fill::ones);
  }
};

// The totals start from the first model with a likelihood, not from the
// first entry of the list, and add the others in list order: every value of
// the cube is the models' own or their sum, to the last bit.
TEST(IterationOutputs, LikelihoodTotalsAddTheContributingModelsInListOrder) {
  fake_set f(sem_test::two_level_chain);
  f.add(data::parameter, 0, 1, 9);
  const QueryFake& a = f.add(data::continuous, 0, 1, 0.1);
  f.add(data::scale, 0, 1, 7);
  const QueryFake& b = f.add(data::continuous, 1, 1, 0.7);
  const QueryFake& c = f.add(data::continuous, 0, 1, 1.3);

  const arma::Cube<double> cube = f.set->likelihood(f.data());
  ASSERT_EQ(arma::size(cube), arma::size(3, 2, 4));
  const std::vector<const QueryFake*> order{&a, &b, &c};
  arma::Mat<double> sum;
  for (arma::uword s = 0; s < order.size(); ++s) {
    const arma::Mat<double> own = arma::join_rows(order[s]->marginal_logLiklihood(f.data()),
                                                  order[s]->logLiklihood(f.data(), 1));
    EXPECT_TRUE(arma::approx_equal(cube.slice(s), own, "absdiff", 0.0)) << "slice " << s;
    sum = s == 0 ? own : arma::Mat<double>(sum + own);
  }
  EXPECT_TRUE(arma::approx_equal(cube.slice(3), sum, "absdiff", 0.0));

  // A marginal column of the wrong length is refused before it is written.
  dynamic_cast<QueryFake&>(*f.set->models[3]).units.back() = 2;
  EXPECT_EQ(thrown([&] { f.set->likelihood(f.data()); }),
            "internal error: An outcome model gives 2 marginal log-likelihood values for 3 "
            "units.");
}

// A level with a single residual column draws nothing and leaves the
// generator alone, so the next level's draw is the one made by hand from a
// copy of the generator, bit for bit.
TEST(IterationOutputs, CorrelationDrawSkipsLevelsWithoutAPair) {
  fake_set f(sem_test::two_level_chain);
  f.add(data::continuous, 0, 1, 1);
  f.add(data::phantom, 0, 1, 5);  // no residual columns of its own
  const QueryFake& high_a = f.add(data::continuous, 1, 2, 2);
  const QueryFake& high_b = f.add(data::continuous, 1, 1, 3);
  f.set->prior = 3;
  f.chain.mcmc->rng_corr = std::make_shared<Random>(11, 4);
  Random copy(*f.chain.mcmc->rng_corr);

  const arma::Col<double> draw = f.set->correlations(f.data());
  ASSERT_EQ(draw.n_elem, f.set->n_correlations());
  ASSERT_EQ(draw.n_elem, 3u);

  const arma::Mat<double> D = f.data().rows(arma::uvec{0, 3, 6});
  const arma::Mat<double> R =
      arma::join_rows(high_a.compute_residual(D), high_b.compute_residual(D));
  const arma::Mat<double> Q = cov2cor(sem::draw_residual_covariance(copy, R, 3));
  EXPECT_EQ(draw(0), Q(0, 1));
  EXPECT_EQ(draw(1), Q(0, 2));
  EXPECT_EQ(draw(2), Q(1, 2));
  // Both generators now stand at the same place.
  EXPECT_EQ(f.chain.mcmc->rng_corr->runif(), copy.runif());
}

// The draw is sized by the outcome columns; a model whose residuals have
// another width is refused instead of shifting the pairs.
TEST(IterationOutputs, CorrelationDrawRefusesResidualsOfTheWrongWidth) {
  fake_set f(sem_test::one_level_chain);
  f.add(data::continuous, 0, 1, 1);
  auto& odd = f.add<ResidualColumnsFake>(data::continuous, 0, 1, 2);
  odd.residual_columns = 2;
  f.chain.mcmc->rng_corr = std::make_shared<Random>(3, 1);
  EXPECT_EQ(thrown([&] { f.set->correlations(f.data()); }),
            "internal error: An outcome model gives 2 residual columns for 1 outcome columns.");
}

}  // namespace
}  // namespace velto
