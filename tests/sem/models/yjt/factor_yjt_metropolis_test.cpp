// The Metropolis road of a Yeo-Johnson transformed factor at a lambda away
// from 1: the scores are drawn on the transformed scale, where the factor's
// own density is normal and carries no Jacobian, and the indicators see them
// through the inverse transformation on the data scale.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/batch_means.hpp"
#include "evaluate/pair.hpp"
#include "evaluate/parser.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/framework/likelihood.hpp"
#include "sem/models/factor/factor_fixtures.hpp"
#include "sem/models/yjt/yjt.hpp"

namespace velto {
namespace sem_test {
namespace {

using sem::estimator::Outcome;

/// The inverse Yeo-Johnson transformation written out here, apart from the
/// engine's: x >= 0 gives (lambda x + 1)^(1 / lambda) - 1 (expm1 x at 0),
/// x < 0 gives 1 - (1 - (2 - lambda) x)^(1 / (2 - lambda)) (-expm1(-x) at 2).
double inverse_yj(const double x, const double lambda) {
  if (x >= 0.0) {
    return lambda == 0.0 ? std::expm1(x) : std::pow(lambda * x + 1.0, 1.0 / lambda) - 1.0;
  }
  const double p = 2.0 - lambda;
  return p == 0.0 ? -std::expm1(-x) : 1.0 - std::pow(1.0 - p * x, 1.0 / p);
}

/// The Yeo-Johnson transformation written out here likewise.
double forward_yj(const double u, const double lambda) {
  if (u >= 0.0) return lambda == 0.0 ? std::log1p(u) : (std::pow(u + 1.0, lambda) - 1.0) / lambda;
  const double p = 2.0 - lambda;
  return p == 0.0 ? -std::log1p(-u) : -(std::pow(1.0 - u, p) - 1.0) / p;
}

/// m under yjt (outcome, lambda), as the model statement gives it.
std::shared_ptr<sem::yjt<sem::Factor>> wrap(normal_world& w,
                                            const std::shared_ptr<sem::Factor>& m) {
  auto wrapper = std::make_shared<sem::yjt<sem::Factor>>(&w.owner, w.view(0), m);
  evaluate::pair pair;
  pair.forward = evaluate::opt_ast("yjt ( #DATA(0) , #VAR(0) )");
  pair.inverse = pair.forward->inverse();
  pair.identity = false;
  wrapper->addTransform(pair);
  return wrapper;
}

/// The factor's own data term: the model's own, or with `closure` a plain
/// closure over the wrapper `outer`, as the outcome set wires it.
Outcome::likelihood_function own_term(sem::Factor& m, const Outcome* outer,
                                      const bool& closure) {
  if (!closure) return m.likelihoodFunc(sem::estimator::likelihood_data);
  return [outer](const arma::Mat<double>& data, const int& level) {
    return outer->logLiklihood(data, level);
  };
}

// yjt(f, lambda) ~ N(0, v) with lambda held, one indicator y_i ~ N(b f_i,
// theta) on the data scale. Per unit the transformed score x has the density
// N(x; 0, v) N(y_i; b iyjt(x), theta); the mean and variance of f = iyjt(x)
// come from quadrature over x. Both forms of the factor's own term: the
// model's own (which the road reads from the values) and a closure over the
// wrapper, as the outcome set wires it (which goes through the trees).
TEST(FactorYjtMetropolis, ScoresAtALambdaAwayFromOneFollowTheirConditional) {
  const bool sampler = Outcome::ess_sampler;
  Outcome::ess_sampler = false;
  const double b = 0.9, theta = 0.5, v = 0.8;
  for (const double lambda : {0.0, 0.4, 1.7, 2.0}) {
    for (const bool closure : {false, true}) {
      SCOPED_TRACE("lambda " + std::to_string(lambda) +
                   (closure ? ", own term through the wrapper" : ", the model's own term"));
      normal_world w({}, 6, 71);
      w.data.col(3) *= 2.0;  // indicator values of both signs, some far out
      const auto m = held_variance_factor(w, {0}, v);
      auto wrapper = wrap(w, m);
      wrapper->lambda_sampler.contributions = 0;  // lambda held
      *wrapper->lambda->get() = lambda;

      const sem::yjt<sem::Factor>* outer = wrapper.get();
      const Outcome::likelihood_function own = own_term(*m, outer, closure);
      m->addLL(new sem::estimator::likelihood{
                   own,
                   [b, theta](const arma::Mat<double>& data, const int&) {
                     const arma::Col<double> e = data.col(3) - b * data.col(1);
                     return arma::Col<double>(-0.5 * std::log(2.0 * arma::datum::pi * theta) -
                                              e % e / (2.0 * theta));
                   }},
               sem::estimator::likelihood_data);

      for (int t = 1; t <= 1000; ++t) {
        wrapper->draw(w.data);
        if (t < 500 && t % 100 == 0) m->tune();
      }
      const arma::uword n = w.data.n_rows, N = 20000;
      arma::Mat<double> f(N, n);
      for (arma::uword t = 0; t < N; ++t) {
        wrapper->draw(w.data);
        f.row(t) = w.data.col(1).t();
      }
      EXPECT_EQ(*wrapper->lambda->get(), lambda);

      const arma::Col<double> x = arma::linspace(-8.0, 8.0, 8001);
      for (arma::uword i = 0; i < n; ++i) {
        const double y = w.data(i, 3);
        arma::Col<double> u(x.n_elem), weight(x.n_elem);
        for (arma::uword g = 0; g < x.n_elem; ++g) {
          u[g] = inverse_yj(x[g], lambda);
          const double e = y - b * u[g];
          weight[g] = -x[g] * x[g] / (2.0 * v) - e * e / (2.0 * theta);
        }
        weight = arma::exp(weight - weight.max());
        weight /= arma::accu(weight);
        const double mean = arma::dot(weight, u);
        const double variance = arma::dot(weight, arma::square(u - mean));
        const arma::Col<double> fi = f.col(i);
        EXPECT_NEAR(arma::mean(fi), mean, 4.0 * test::batch_se(fi)) << "unit " << i;
        const arma::Col<double> sq = arma::square(fi - mean);
        EXPECT_NEAR(arma::mean(sq), variance, 4.0 * test::batch_se(sq)) << "unit " << i;
      }
    }
  }
  Outcome::ess_sampler = sampler;
}

// The lambda step of a factor at the data rows, with its column held by
// dependants that refuse every move: lambda follows
// p(lambda | f) proportional to prod_i N(psi(f_i, lambda); 0, v) times the
// Jacobian exp((lambda - 1) sum_i sign(f_i) log(1 + |f_i|)) on [0, 2], by
// quadrature. The step takes the column at its proposal and at its current
// value in one pass.
TEST(FactorYjtMetropolis, LambdaOfAHeldColumnFollowsItsConditionalWithTheJacobian) {
  const bool sampler = Outcome::ess_sampler;
  Outcome::ess_sampler = false;
  const double v = 0.7;
  normal_world w({}, 60, 29);
  // Scores with a long right tail: psi(f, 0.5) ~ N(0, v) gives f.
  for (arma::uword i = 0; i < w.data.n_rows; ++i)
    w.data(i, 1) = inverse_yj(std::sqrt(v) * w.data(i, 2), 0.5);
  const arma::Col<double> f = w.data.col(1);
  const auto m = held_variance_factor(w, {0}, v);
  auto wrapper = wrap(w, m);
  m->addLL(holding(f, 1), sem::estimator::likelihood_data);

  const arma::Col<double> grid = arma::linspace(0.0, 2.0, 4001);
  arma::Col<double> logp(grid.n_elem);
  for (arma::uword k = 0; k < grid.n_elem; ++k) {
    double q = 0.0, jacobian = 0.0;
    for (const double u : f) {
      const double t = forward_yj(u, grid[k]);
      q += t * t;
      jacobian += u > 0.0 ? std::log1p(u) : -std::log1p(-u);
    }
    logp[k] = -0.5 * q / v + (grid[k] - 1.0) * jacobian;
  }
  arma::Col<double> p = arma::exp(logp - logp.max());
  p /= arma::accu(p);
  const double mean = arma::dot(p, grid);
  const double variance = arma::dot(p, arma::square(grid - mean));

  for (int t = 1; t <= 2000; ++t) {
    wrapper->draw(w.data);
    if (t < 1500 && t % 100 == 0) wrapper->tune();
  }
  arma::Col<double> chain(30000);
  for (arma::uword t = 0; t < chain.n_elem; ++t) {
    wrapper->draw(w.data);
    chain[t] = wrapper->params().back();
  }
  ASSERT_TRUE(arma::all(w.data.col(1) == f));
  EXPECT_NEAR(arma::mean(chain), mean, 4.0 * test::batch_se(chain));
  const arma::Col<double> squares = arma::square(chain - mean);
  EXPECT_NEAR(arma::mean(squares), variance, 4.0 * test::batch_se(squares));
  EXPECT_LT(test::batch_se(chain), 0.1 * std::sqrt(variance));  // the check has power
  Outcome::ess_sampler = sampler;
}

// Where the road reads the factor's own term from the values, its ratios are
// the trees' up to rounding: from the same seed the chain with the model's
// own term and the chain with the wired closure (which the road cannot read)
// take the same decisions and leave the same column, with the mean moving
// with a predictor, lambda away from 1 on both branches, and lambda drawn.
TEST(FactorYjtMetropolis, TheOwnTermFromValuesGivesTheChainOfTheTrees) {
  const bool sampler = Outcome::ess_sampler;
  Outcome::ess_sampler = false;
  struct row {
    const char* what;
    bool wrapped;
    double lambda;
    bool drawn;
  };
  const std::vector<row> rows = {{"plain factor", false, 1.0, false},
                                 {"lambda 0.4 held", true, 0.4, false},
                                 {"lambda 2 held", true, 2.0, false},
                                 {"lambda drawn", true, 1.3, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    arma::Mat<double> column[2];
    std::uint64_t accepted[2] = {0, 0};
    double lambda[2] = {0.0, 0.0};
    for (const bool closure : {false, true}) {
      normal_world w({}, 40, 5);
      const auto m = held_variance_factor(w, {0, 2}, 0.9);
      m->beta = arma::Col<double>{0.2, -0.6};
      std::shared_ptr<sem::yjt<sem::Factor>> wrapper;
      const Outcome* outer = m.get();
      if (r.wrapped) {
        wrapper = wrap(w, m);
        if (!r.drawn) wrapper->lambda_sampler.contributions = 0;
        wrapper->lambda_sampler.set(r.lambda);
        outer = wrapper.get();
      }
      const Outcome::likelihood_function own = own_term(*m, outer, closure);
      m->addLL(new sem::estimator::likelihood{
                   own,
                   [](const arma::Mat<double>& data, const int&) {
                     const arma::Col<double> e = data.col(3) - 0.8 * data.col(1);
                     return arma::Col<double>(-0.5 * std::log(2.0 * arma::datum::pi * 0.4) -
                                              e % e / 0.8);
                   },
                   [](const arma::Mat<double>& data, const int&) {
                     const arma::Col<double> e = data.col(4) - 0.5 * data.col(1);
                     return arma::Col<double>(-0.5 * std::log(2.0 * arma::datum::pi * 0.6) -
                                              e % e / 1.2);
                   }},
               sem::estimator::likelihood_data);
      for (int t = 1; t <= 400; ++t) {
        if (wrapper) {
          wrapper->draw(w.data);
        } else {
          m->draw(w.data);
        }
        if (t % 100 == 0 && t < 400) m->tune();
      }
      column[closure] = w.data.col(1);
      accepted[closure] = m->latent_tune.accepted;
      lambda[closure] = wrapper ? *wrapper->lambda->get() : 1.0;
    }
    EXPECT_GT(accepted[0], 0u);
    EXPECT_EQ(accepted[0], accepted[1]);
    EXPECT_NEAR(lambda[0], lambda[1], 1e-12);
    EXPECT_LT(arma::abs(column[0] - column[1]).max(), 1e-10);
    if (r.drawn) {
      EXPECT_NE(lambda[0], r.lambda);
    }
  }
  Outcome::ess_sampler = sampler;
}

// What a sweep of the road leaves at the data rows, where each unit is
// decided by a select: a rejected unit keeps its value bit for bit, an
// accepted one takes a new value, one change per acceptance; the centred
// copy is that of the column kept and the covariate model last saw that
// column; nothing else of the data matrix moves.
TEST(FactorYjtMetropolis, ASweepKeepsTheColumnAndItsCentredCopyTogether) {
  const bool sampler = Outcome::ess_sampler;
  Outcome::ess_sampler = false;
  for (const bool wrapped : {false, true}) {
    SCOPED_TRACE(wrapped ? "yjt at lambda 0.4" : "plain factor");
    normal_world w({}, 30, 13);
    w.data.insert_cols(5, 1);
    const auto m = held_variance_factor(w, {0}, 0.8);
    arma::Col<double> handed;
    auto* link = new sem::estimator::covariate_link();
    link->column = 1;
    link->centered_column = 5;
    link->write_back = true;
    link->score = [&handed](const arma::Mat<double>& values) { handed = values.col(0); };
    link->data_getter = [&handed]() { return arma::Mat<double>(handed - arma::mean(handed)); };
    m->setCentering(link);
    std::shared_ptr<sem::yjt<sem::Factor>> wrapper;
    if (wrapped) {
      wrapper = wrap(w, m);
      wrapper->lambda_sampler.contributions = 0;
      *wrapper->lambda->get() = 0.4;
    }
    // The indicator reads the centred copy.
    m->addLL(new sem::estimator::likelihood{
                 m->likelihoodFunc(sem::estimator::likelihood_data),
                 [](const arma::Mat<double>& data, const int&) {
                   const arma::Col<double> e = data.col(3) - 0.9 * data.col(5);
                   return arma::Col<double>(-e % e);
                 }},
             sem::estimator::likelihood_data);
    for (int t = 0; t < 50; ++t) {
      const arma::Mat<double> before = w.data;
      const std::uint64_t accepted = m->latent_tune.accepted;
      if (wrapper) {
        wrapper->draw(w.data);
      } else {
        m->draw(w.data);
      }
      const arma::uword changed = arma::accu(w.data.col(1) != before.col(1));
      ASSERT_EQ(changed, m->latent_tune.accepted - accepted) << "sweep " << t;
      ASSERT_TRUE(arma::all(handed == w.data.col(1))) << "sweep " << t;
      ASSERT_TRUE(arma::approx_equal(w.data.col(5), handed - arma::mean(handed), "absdiff", 0.0));
      for (arma::uword c = 0; c < w.data.n_cols; ++c) {
        if (c == 1 || c == 5) continue;
        ASSERT_TRUE(arma::all(w.data.col(c) == before.col(c))) << "column " << c;
      }
    }
    EXPECT_GT(m->latent_tune.accepted, 0u);
    EXPECT_LT(m->latent_tune.accepted, m->latent_tune.total);
  }
  Outcome::ess_sampler = sampler;
}

}  // namespace
}  // namespace sem_test
}  // namespace velto
