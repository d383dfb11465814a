#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/ks_statistic.hpp"
#include "sem/models/ordinal/ordinal_fixtures.hpp"

namespace velto {
namespace {

using sem_test::index_column;
using sem_test::normal_setup;
using sem_test::ordinal_world;

double Phi(const double& x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

struct bounds_case {
  const char* name;
  std::vector<double> cuts;      ///< the current thresholds t
  std::vector<double> averaged;  ///< the averaged thresholds a of the regions
};

// The Metropolis road with no other model's likelihood: the target is the
// model's own N(b0, 1), so every observed unit's draws follow it truncated to
// the unit's current category interval, whatever the averaged thresholds the
// proposal regions are cut at: averages below the thresholds (regions that
// must be widened to reach the interval) and above them, for one to four
// thresholds. Every unit starts outside its interval, as after a threshold
// move, and must move in.
TEST(OrdinalLatentMH, DrawsFollowTheTruncatedNormalWhateverTheAveragedBounds) {
  const bounds_case cases[] = {
      {"1 threshold", {0.0}, {0.0}},
      {"2 thresholds, averages below", {0.0, 0.9}, {0.0, 0.2}},
      {"3 thresholds, averages above", {0.0, 0.4, 0.8}, {0.0, 0.9, 1.6}},
      {"4 thresholds, averages below", {0.0, 0.4, 0.8, 1.2}, {0.0, 0.1, 0.2, 0.3}},
      {"4 thresholds, averages mixed", {0.0, 0.4, 0.8, 1.2}, {0.0, 0.7, 0.5, 1.9}},
  };
  const double b0 = 0.5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ordinal_world w({}, 80, c.cuts, 61);
    normal_setup s;
    s.predictors = index_column{0};
    auto m = w.make_ordinal(s);
    const arma::uword T = c.cuts.size();
    ASSERT_EQ(m->thresholds.n_elem, T);
    m->beta[0] = b0;
    m->thresholds = arma::Col<double>(c.cuts);
    m->threshold_stats.cumulative.mean = arma::Col<double>(c.averaged);
    m->addIndicator(index_column{4}, sem::estimator::indicator_missing);
    auto* list = new sem::estimator::likelihood;
    list->push_back(m->likelihoodFunc(sem::estimator::likelihood_data));
    m->addLL(list, sem::estimator::likelihood_data);

    const arma::Col<double>& t = m->thresholds;
    const auto lower = [&](arma::uword k) { return k == 0 ? -arma::datum::inf : t[k - 1]; };
    const auto upper = [&](arma::uword k) { return k == T ? arma::datum::inf : t[k]; };
    for (arma::uword k = 0; k <= T; ++k) {
      ASSERT_FALSE(m->category_rows[k].is_empty()) << "category " << k;
      for (const auto i : m->category_rows[k])
        m->latent_values[i] = k == T ? t[T - 1] - 0.3 : t[k] + 0.3;
    }

    const arma::Col<double> eta(80, arma::fill::value(b0));
    const int burn = 50, iterations = 30000, thin = 10;
    std::vector<std::vector<double>> draws(T + 1);
    for (int r = 0; r < burn + iterations; ++r) {
      m->drawLatentMH_Cmp(w.data, eta);
      if (r == burn) {
        for (arma::uword k = 0; k <= T; ++k)
          for (const auto i : m->category_rows[k]) {
            const double y = m->latent_values[i];
            ASSERT_TRUE(y > lower(k) && y <= upper(k)) << "unit " << i << " stuck at " << y;
          }
      }
      if (r >= burn && r % thin == 0)
        for (arma::uword k = 0; k <= T; ++k)
          draws[k].push_back(m->latent_values[m->category_rows[k][0]]);
    }
    for (arma::uword k = 0; k <= T; ++k) {
      SCOPED_TRACE("category " + std::to_string(k));
      const double lo = Phi(lower(k) - b0), hi = Phi(upper(k) - b0);
      const double d =
          test::ks_statistic(draws[k], [&](double x) { return (Phi(x - b0) - lo) / (hi - lo); });
      EXPECT_LT(d, 1.5 * test::ks_critical(draws[k].size()));
    }
    EXPECT_GT(m->latent_tune.accepted, 0u);
  }
}

}  // namespace
}  // namespace velto
