// The weighted factor in a model set: with every weight 1 its sweeps are the
// plain factor's on the Metropolis road, whatever the slice-sampling switch.
#include <gtest/gtest.h>

#include <armadillo>

#include <memory>
#include <string>
#include <vector>

#include "core/variable_type.hpp"
#include "model/fixtures.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/framework/outcome.hpp"
#include "sem/models/factor/factor.hpp"
#include "sem/models/factor/factor_weighted.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"

namespace velto {
namespace {

/// A factor f ~ 1 with three indicators and a weight column of ones; the
/// factor's model is weighted or plain.
struct factor_chain {
  std::unique_ptr<sem_test::outcome_chain> chain;
  std::unique_ptr<sem::Outcomes> set;
  std::shared_ptr<sem::estimator::Outcome> factor;

  explicit factor_chain(const bool& weighted) {
    model_test::variables v = model_test::single_level();
    v.add("q", 0);
    v.add("w", 0, data::weight);
    sem_test::columns data;
    data["y"] = {1.2, -0.8, 0.1, 2.5, 0.6, -1.7, 0.3, 1.1};
    data["z"] = {0.3, 1.6, 0.9, -0.2, 1.4, 2.1, 0.0, -0.5};
    data["q"] = {1.9, -1.0, 0.0, 3.3, -0.4, -2.2, 0.8, 1.0};
    data["w"] = std::vector<double>(8, 1.0);
    chain = std::make_unique<sem_test::outcome_chain>(
        std::move(v), std::vector<std::string>{"f ~ 1", "y ~ f", "z ~ f", "q ~ f"}, data);
    if (weighted) chain->list.models.front().link = model::link_weighted;
    set = chain->build();
    factor = set->models.front();
  }
};

TEST(FactorWeightedDraw, UnitWeightsGiveThePlainFactorsSweepsWhateverTheSliceSwitch) {
  const bool slice = sem::estimator::Outcome::ess_sampler;
  const bool solver = sem::Estimator::use_autosolver;
  sem::Estimator::use_autosolver = false;
  for (const bool switched : {false, true}) {
    SCOPED_TRACE(switched ? "slice sampling on" : "slice sampling off");
    factor_chain plain(false), weighted(true);
    ASSERT_NE(std::dynamic_pointer_cast<sem::Factor>(plain.factor), nullptr);
    ASSERT_NE(std::dynamic_pointer_cast<sem::FactorWeighted>(weighted.factor), nullptr);
    arma::Mat<double>& a = plain.chain->mcmc->data;
    arma::Mat<double>& b = weighted.chain->mcmc->data;
    for (int sweep = 0; sweep < 100; ++sweep) {
      sem::estimator::Outcome::ess_sampler = false;
      plain.factor->draw(a);
      sem::estimator::Outcome::ess_sampler = switched;
      weighted.factor->draw(b);
      if (sweep % 20 == 19 && sweep < 80) {
        plain.factor->tune();
        weighted.factor->tune();
      }
      const arma::Col<double> pa = plain.factor->params(a), pb = weighted.factor->params(b);
      ASSERT_EQ(pa.n_elem, pb.n_elem);
      ASSERT_TRUE(arma::approx_equal(pa, pb, "both", 1e-10, 1e-10))
          << "sweep " << sweep << "\n" << pa.t() << pb.t();
    }
    // The columns without values hold NaN in both.
    arma::Mat<double> fa = a, fb = b;
    fa.replace(arma::datum::nan, 0.0);
    fb.replace(arma::datum::nan, 0.0);
    EXPECT_TRUE(arma::approx_equal(fa, fb, "both", 1e-10, 1e-10));
    // Metropolis steps ran since the last tuning pass.
    EXPECT_EQ(std::dynamic_pointer_cast<sem::FactorWeighted>(weighted.factor)->latent_tune.total,
              20u * 8u);
  }
  sem::estimator::Outcome::ess_sampler = slice;
  sem::Estimator::use_autosolver = solver;
}

}  // namespace
}  // namespace velto
