// The factor's column drawn in a model set: with every indicator's
// parameters held, the factor scores and the factor variance follow their
// closed forms on each of the three roads (conjugate solver, elliptical slice
// sampling, Metropolis steps).
#include <gtest/gtest.h>

#include <boost/math/distributions/normal.hpp>

#include <armadillo>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/batch_means.hpp"
#include "core/ks_statistic.hpp"
#include "core/random.hpp"
#include "model/fixtures.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/framework/outcome.hpp"
#include "sem/models/factor/factor.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/yjt/yjt.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"

namespace velto {
namespace {

using test::batch_se;

/// How the factor's column is drawn.
struct road {
  const char* name;
  bool autosolver;
  bool slice;
};
// The solver takes precedence over the slice sampler the run asks for.
const road roads[] = {{"solver", true, true}, {"slice", false, true}, {"metropolis", false, false}};

/// Sets the two run-wide switches of the roads for a scope.
class road_settings {
 public:
  explicit road_settings(const road& r)
      : solver_(sem::Estimator::use_autosolver), slice_(sem::estimator::Outcome::ess_sampler) {
    sem::Estimator::use_autosolver = r.autosolver;
    sem::estimator::Outcome::ess_sampler = r.slice;
  }
  ~road_settings() {
    sem::Estimator::use_autosolver = solver_;
    sem::estimator::Outcome::ess_sampler = slice_;
  }

 private:
  bool solver_, slice_;
};

const std::vector<std::string> indicators = {"y", "x", "z", "q"};

/// One factor with mean 0 (its intercept held at 0) and four normal
/// indicators y_k = nu_k + lambda_k f + e_k, e_k ~ N(0, theta_k), whose
/// parameters are held: only the factor's model draws.
struct held_indicators {
  static arma::Col<double> nu0() { return {0.5, -0.3, 1.0, 0.2}; }
  static arma::Col<double> lambda0() { return {1.0, 0.8, -0.6, 1.3}; }
  static arma::Col<double> theta0() { return {0.5, 0.8, 0.6, 1.2}; }
  arma::Col<double> nu = nu0(), lambda = lambda0(), theta = theta0();
  arma::Mat<double> Y;  ///< n x 4, the indicators
  std::unique_ptr<sem_test::outcome_chain> chain;
  std::unique_ptr<sem::Outcomes> set;
  std::shared_ptr<sem::Factor> factor;
  arma::uword f_column = 0;

  held_indicators(const arma::Mat<double>& values, const double& psi, const bool& draw_psi)
      : Y(values) {
    model_test::variables v = model_test::single_level();
    v.add("q", 0);
    sem_test::columns data;
    for (std::size_t k = 0; k < indicators.size(); ++k)
      data[indicators[k]] = std::vector<double>(Y.colptr(k), Y.colptr(k) + Y.n_rows);
    std::vector<std::string> statements = {"f ~ 1"};
    for (const std::string& name : indicators) statements.push_back(name + " ~ f");
    chain = std::make_unique<sem_test::outcome_chain>(std::move(v), statements, data);
    set = chain->build();
    f_column = chain->v["f"]->index;
    for (std::size_t m = 0; m < set->models.size(); ++m) {
      if (const auto f = std::dynamic_pointer_cast<sem::Factor>(set->models[m])) {
        factor = f;
      } else if (const auto n = std::dynamic_pointer_cast<sem::Normal>(set->models[m])) {
        const std::size_t k = m - 1;  // the indicators follow the factor
        n->beta = {nu[k], lambda[k]};
        n->resid_var = theta[k];
      }
    }
    if (!factor) throw std::runtime_error("no factor model");
    factor->addIndicator({}, sem::estimator::indicator_coefficients);  // the mean stays 0
    factor->beta.zeros();
    factor->resid_var = psi;
    factor->draw_resid = draw_psi;
  }

  arma::Mat<double>& data() { return chain->mcmc->data; }

  /// `burn` factor draws (tuning the Metropolis step in the first half),
  /// then `each` after every one of `n` draws.
  template <class Each>
  void run(const unsigned& burn, const unsigned& n, const Each& each) {
    for (unsigned t = 1; t <= burn; ++t) {
      factor->draw(data());
      if (t < burn / 2 && t % 100 == 0) factor->tune();
    }
    for (unsigned t = 0; t < n; ++t) {
      factor->draw(data());
      each(t);
    }
  }
};

// f_i | y_i ~ N(m_i, v): v = 1/(1/psi + sum lambda^2/theta),
// m_i = v sum lambda (y_ik - nu_k)/theta_k.
TEST(FactorDraw, ScoresFollowTheirClosedFormOnEveryRoad) {
  const arma::Mat<double> Y = {{1.2, 0.4, 0.3, 1.9},  {-0.8, -1.5, 1.6, -1.0},
                               {0.1, 0.2, 0.9, 0.0},  {2.5, 1.1, -0.2, 3.3},
                               {0.6, -0.9, 1.4, -0.4}, {-1.7, -0.6, 2.1, -2.2}};
  const double psi = 1.5;
  for (const road& r : roads) {
    SCOPED_TRACE(r.name);
    road_settings settings(r);
    held_indicators h(Y, psi, false);
    ASSERT_EQ(h.factor->impute_solver != nullptr, r.autosolver);
    const arma::uword n = Y.n_rows;
    const double v = 1.0 / (1.0 / psi + arma::accu(h.lambda % h.lambda / h.theta));
    arma::Col<double> m(n);
    for (arma::uword i = 0; i < n; ++i)
      m[i] = v * arma::accu(h.lambda % (Y.row(i).t() - h.nu) / h.theta);

    const unsigned draws = 20000, thin = 20;
    arma::Mat<double> f(draws, n);
    h.run(1000, draws, [&](unsigned t) { f.row(t) = h.data().col(h.f_column).t(); });

    std::vector<double> standardized;
    for (arma::uword i = 0; i < n; ++i) {
      const arma::Col<double> fi = f.col(i);
      EXPECT_NEAR(arma::mean(fi), m[i], 4.0 * batch_se(fi)) << "unit " << i;
      const arma::Col<double> sq = arma::square(fi - m[i]);
      EXPECT_NEAR(arma::mean(sq), v, 4.0 * batch_se(sq)) << "unit " << i;
      for (unsigned t = 0; t < draws; t += thin)
        standardized.push_back((fi[t] - m[i]) / std::sqrt(v));
    }
    const boost::math::normal z;
    EXPECT_LT(test::ks_statistic(standardized, [&](double x) { return boost::math::cdf(z, x); }),
              test::ks_critical(standardized.size()));
    // Only the Metropolis road counts its steps.
    EXPECT_EQ(h.factor->latent_tune.total > 0, !r.autosolver && !r.slice);
  }
}

/// Posterior mean and SD of psi by quadrature of
/// p(psi) prod_i N(y_i; nu, psi lambda lambda' + Theta) over a fine grid.
struct moments {
  double mean, sd;
};
moments psi_posterior(const held_indicators& h, const int& prior) {
  arma::Mat<double> S(4, 4, arma::fill::zeros);
  for (arma::uword i = 0; i < h.Y.n_rows; ++i) {
    const arma::Col<double> e = h.Y.row(i).t() - h.nu;
    S += e * e.t();
  }
  const double n = static_cast<double>(h.Y.n_rows);
  const arma::Col<double> grid = arma::linspace(0.005, 6.0, 12000);
  arma::Col<double> lp(grid.n_elem);
  for (arma::uword g = 0; g < grid.n_elem; ++g) {
    const arma::Mat<double> Sigma = grid[g] * h.lambda * h.lambda.t() + arma::diagmat(h.theta);
    double logdet, sign;
    arma::log_det(logdet, sign, Sigma);
    lp[g] = -0.5 * n * logdet - 0.5 * arma::trace(arma::solve(Sigma, S));
    // Kind 2 is flat in psi, kind 3 is 1/psi.
    if (prior == 3) lp[g] -= std::log(grid[g]);
  }
  const arma::Col<double> w = arma::exp(lp - lp.max());
  const double mass = arma::accu(w);
  const double mean = arma::accu(w % grid) / mass;
  const double var = arma::accu(w % arma::square(grid - mean)) / mass;
  return {mean, std::sqrt(var)};
}

TEST(FactorDraw, VarianceFollowsTheMarginalPosteriorOnEveryRoad) {
  // n = 200 from the model with psi = 1.2.
  Random gen(4242, 1);
  const arma::Col<double> nu = held_indicators::nu0(), lambda = held_indicators::lambda0(),
                          theta = held_indicators::theta0();
  arma::Mat<double> Y(200, 4);
  for (arma::uword i = 0; i < Y.n_rows; ++i) {
    const double f = std::sqrt(1.2) * gen.rnorm();
    for (arma::uword k = 0; k < 4; ++k)
      Y(i, k) = nu[k] + lambda[k] * f + std::sqrt(theta[k]) * gen.rnorm();
  }
  for (const int prior : {2, 3}) {
    for (const road& r : roads) {
      SCOPED_TRACE(std::string(r.name) + ", prior " + std::to_string(prior));
      road_settings settings(r);
      held_indicators h(Y, 1.0, true);
      h.factor->prior_resvar = prior;
      const moments want = psi_posterior(h, prior);
      const unsigned draws = 12000;
      arma::Col<double> psi(draws);
      h.run(1000, draws, [&](unsigned t) { psi[t] = h.factor->resid_var; });
      EXPECT_NEAR(arma::mean(psi), want.mean, 4.0 * batch_se(psi));
      const double mean = arma::mean(psi);
      const arma::Col<double> sq = arma::square(psi - mean);
      // The SD's error from that of the variance: d sd = d var / (2 sd).
      EXPECT_NEAR(arma::stddev(psi), want.sd, 4.0 * batch_se(sq) / (2.0 * want.sd));
    }
  }
}

// From a model list: link 0 builds the factor, link 4 wraps it with lambda
// reported last and its latent values joining the transformed and the
// plain column; the column starts at one standard normal draw per unit, and
// the same seed gives the same draws.
TEST(FactorDispatch, PlainAndTransformedFactorsStartFromOneDrawPerUnit) {
  const sem_test::columns values = {{"y", {1.0, 2.5, 0.3, 4.0, 3.0, -1.0}},
                                    {"fx", {0.0, 1.0, 2.0, 0.0, 1.0, 2.0}}};
  for (const int link : {0, 4}) {
    SCOPED_TRACE("link " + std::to_string(link));
    arma::Mat<double> first_run;
    for (int repeat = 0; repeat < 2; ++repeat) {
      sem_test::outcome_chain chain(model_test::single_level(), {"f ~ fx", "y ~ f"}, values);
      chain.list.models.front().link = static_cast<model::link>(link);
      const auto set = chain.build();
      const arma::uword f = chain.v["f"]->index;
      const arma::Col<double> start = chain.mcmc->data.col(f);
      EXPECT_TRUE(start.is_finite());
      EXPECT_EQ(arma::Col<double>(arma::unique(start)).n_elem, start.n_elem);
      std::shared_ptr<sem::estimator::Outcome> model = set->models.front();
      if (link == 4) {
        const auto wrapper = std::dynamic_pointer_cast<sem::yjt<sem::Factor>>(model);
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(wrapper->params().back(), 1.0);  // lambda starts at 1
        const arma::Mat<double> latent = wrapper->latent(chain.mcmc->data);
        ASSERT_GE(latent.n_cols, 2u);
        const arma::Col<double> transformed = wrapper->model()->transformed(chain.mcmc->data);
        EXPECT_TRUE(arma::approx_equal(latent.col(0), transformed, "absdiff", 0.0));
        EXPECT_TRUE(arma::approx_equal(latent.col(1), start, "absdiff", 0.0));
        // The list weighing the column holds the inner factor's own term, which
        // the latent step reads from the values it moves.
        const sem::Factor* inner = wrapper->model().get();
        bool own = false;
        for (const auto& t : *inner->data_likelihood) {
          const auto* term = t.target<sem::RegressionCore::outcome_term>();
          own = own || (term != nullptr && term->model == inner);
        }
        EXPECT_TRUE(own);
      } else {
        ASSERT_NE(std::dynamic_pointer_cast<sem::Factor>(model), nullptr);
      }
      arma::Mat<double> draws(start.n_elem, 5);
      for (arma::uword t = 0; t < 5; ++t) {
        chain.mcmc->oneRep();
        draws.col(t) = chain.mcmc->data.col(f);
      }
      if (repeat == 0) {
        first_run = arma::join_rows(start, draws);
      } else {
        EXPECT_TRUE(arma::approx_equal(first_run, arma::join_rows(start, draws), "absdiff", 0.0));
      }
    }
  }
}

// A factor of the level-2 units: its first values are one draw per unit,
// carried by every record of the unit.
TEST(FactorDispatch, AClusterLevelFactorStartsWithOneValuePerCluster) {
  model_test::variables v = model_test::two_level();
  v.add("h", 0, data::latent);
  v.list.update_id();
  const sem_test::columns values = {{"ID", {1, 1, 1, 2, 2, 3, 3, 3, 4, 4}},
                                    {"w", {0.5, 0.5, 0.5, -1.0, -1.0, 2.0, 2.0, 2.0, 0.1, 0.1}},
                                    {"fx", {0.0, 1.0, 2.0, 0.0, 1.0, 2.0, 1.0, 0.5, 0.2, 0.3}}};
  sem_test::outcome_chain chain(std::move(v), {"h ~ 1", "w ~ h"}, values);
  const auto set = chain.build();
  const arma::Col<double> h = chain.mcmc->data.col(chain.v["h"]->index);
  const arma::Col<double> id = chain.mcmc->data.col(chain.v["ID"]->index);
  EXPECT_TRUE(h.is_finite());
  for (arma::uword i = 1; i < h.n_elem; ++i) {
    if (id[i] == id[i - 1]) {
      EXPECT_EQ(h[i], h[i - 1]) << "record " << i;
    } else {
      EXPECT_NE(h[i], h[i - 1]) << "record " << i;
    }
  }
  chain.mcmc->oneRep();
  const arma::Col<double> after = chain.mcmc->data.col(chain.v["h"]->index);
  for (arma::uword i = 1; i < after.n_elem; ++i) {
    if (id[i] == id[i - 1]) {
      EXPECT_EQ(after[i], after[i - 1]) << "record " << i;
    }
  }
}

}  // namespace
}  // namespace velto
