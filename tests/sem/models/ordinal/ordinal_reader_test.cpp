// The ordinal sweep where another model reads the latent responses and no
// solver gathers their conditional: the threshold move carries y* along with
// the intercept and the thresholds, judged by the readers.
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <vector>

#include "core/random.hpp"
#include "sem/models/core/quadrature.hpp"
#include "sem/models/ordinal/ordinal_fixtures.hpp"

namespace velto {
namespace {

using sem_test::expect_moments;
using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::ordinal_world;

double Phi(const double& x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// An intercept-only probit of 3 and 4 categories (prior N(0, 5) on the
// intercept, flat on the thresholds) whose y* a normal y2 = g y* + e (g,
// tau^2 fixed) reads through their data column, one unit missing: the
// sweep's intercept and free thresholds follow their posterior with every
// y* integrated out, that is per observed unit N(y2; g b0, tau^2 + g^2) times
// its interval's mass under y* | y2 ~ N(v (b0 + g y2 / tau^2), v), v = 1 /
// (1 + g^2 / tau^2), and N(y2; g b0, tau^2 + g^2) for the missing unit; means
// and SDs within 4 Monte Carlo SEs of Gauss-Hermite quadrature. A threshold
// move judged without the reader, or carrying y* under the means before the
// intercept's shift, lands elsewhere.
TEST(OrdinalReader, InterceptAndThresholdsFollowTheirPosteriorWhenCarried) {
  struct reader_case {
    const char* name;
    std::vector<double> cuts;
  };
  const double g = 0.8, tau2 = 0.5, truth = 0.3;
  const arma::uword n = 60, missing = 5;
  int seed = 71;
  for (const reader_case& c :
       {reader_case{"3 categories", {0.0, 0.9}}, reader_case{"4 categories", {0.0, 0.6, 1.3}}}) {
    SCOPED_TRACE(c.name);
    ordinal_world w({}, static_cast<unsigned>(n), {}, seed++);
    Random values(seed++, 1);
    arma::Col<arma::uword> category(n);
    for (arma::uword i = 0; i < n; ++i) {
      const double y = truth + values.rnorm();
      category[i] = 0;
      for (const double cut : c.cuts) category[i] += y > cut ? 1 : 0;
      w.data(i, 1) = static_cast<double>(category[i] + 1);
      w.data(i, 3) = g * y + std::sqrt(tau2) * values.rnorm();
    }
    const arma::uword T = c.cuts.size();

    const double v = 1.0 / (1.0 + g * g / tau2), s = std::sqrt(v);
    // theta = (b0, log t_1, log(t_2 - t_1), ...).
    const auto thresholds = [&](const arma::Col<double>& theta) {
      arma::Col<double> t(T, arma::fill::zeros);
      for (arma::uword k = 1; k < T; ++k) t[k] = t[k - 1] + std::exp(theta[k]);
      return t;
    };
    const auto log_post = [&](const arma::Col<double>& theta) {
      const double b0 = theta[0];
      const arma::Col<double> t = thresholds(theta);
      double sum = -b0 * b0 / (2.0 * 5.0) + arma::accu(theta.tail(T - 1));  // prior, Jacobian
      for (arma::uword i = 0; i < n; ++i) {
        const double y2 = w.data(i, 3);
        sum -= (y2 - g * b0) * (y2 - g * b0) / (2.0 * (tau2 + g * g));
        if (i == missing) continue;
        const double m = v * (b0 + g * y2 / tau2);
        const arma::uword k = category[i];
        const double upper = k < T ? Phi((t[k] - m) / s) : 1.0;
        const double lower = k > 0 ? Phi((t[k - 1] - m) / s) : 0.0;
        sum += std::log(upper - lower);
      }
      return sum;
    };
    const auto reported = [&](const arma::Col<double>& theta) {
      arma::Col<double> out(T);
      out[0] = theta[0];
      out.tail(T - 1) = thresholds(theta).tail(T - 1);
      return out;
    };
    arma::Col<double> start(T, arma::fill::zeros);
    for (arma::uword k = 1; k < T; ++k) start[k] = std::log(c.cuts[k] - c.cuts[k - 1]);
    const test::posterior_moments expected =
        test::gauss_hermite_moments(log_post, reported, start, 14);

    normal_setup setup;
    setup.predictors = index_column{0};
    setup.missing = index_column{missing};
    auto m = w.make_ordinal(setup);
    m->addIndicator(index_column{4}, sem::estimator::indicator_missing);
    sem_test::attach_reader(*m, w, setup, g, tau2, false);
    ASSERT_EQ(m->thresholds.n_elem, T);

    const arma::uword burn = 1000, iterations = 30000;
    arma::Mat<double> chain(iterations, T);
    for (arma::uword r = 0; r < burn + iterations; ++r) {
      m->draw(w.data);
      if (r < burn && r % 100 == 99) m->tune();
      if (r < burn) continue;
      chain(r - burn, 0) = m->beta[0];
      for (arma::uword k = 1; k < T; ++k) chain(r - burn, k) = m->thresholds[k];
    }
    EXPECT_GT(m->thresh_tune.accepted, 0u);
    const char* names[] = {"intercept", "t1", "t2"};
    for (arma::uword k = 0; k < T; ++k)
      expect_moments(chain.col(k), expected.mean[k], expected.sd[k], names[k]);
  }
}

}  // namespace
}  // namespace velto
