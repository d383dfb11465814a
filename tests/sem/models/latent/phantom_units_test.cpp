// A phantom variable above the data rows: one value per unit, written to every
// row of its unit, drawn by the slice sampler and by the Metropolis step from
// the unit's conditional given a loading term summed over the unit's rows.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sem/framework/autosolver/statistics.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/framework/scoped_static.hpp"
#include "sem/models/latent/phantom.hpp"
#include "sem/models/latent/phantom_fixtures.hpp"

namespace velto {
namespace {

using sem::Phantom;
using sem::autosolver::test::FitsCdf;
using sem::autosolver::test::normal_cdf;
using likelihood_function = sem::estimator::likelihood_function;


/// P (column 0) at level 1 over `units` units of `per` rows each, the rows
/// of a unit not next to each other (row r belongs to unit r % units), and
/// y (column 1) loading on P with lambda and unit variance.
struct units_world {
  static constexpr double lambda = 0.9;
  arma::uword units, per;
  sem_test::target_estimator set;
  arma::Mat<double> data;
  arma::Col<arma::uword> first_rows, unit_of, top_of;
  unsigned tops = 1;
  std::unique_ptr<Phantom> p;
  units_world(const arma::uword n_units, const arma::uword rows_per_unit)
      : units(n_units), per(rows_per_unit), data(n_units * rows_per_unit, 2) {
    const arma::uword n = units * per;
    first_rows.set_size(units);
    unit_of.set_size(n);
    top_of.zeros(units);
    for (arma::uword r = 0; r < n; ++r) {
      unit_of[r] = r % units;
      if (r < units) first_rows[r] = r;
      data(r, 0) = 3.0;  // far from the conditionals
      data(r, 1) = 1.5 * std::sin(1.0 + static_cast<double>(r));
    }
    sem::estimator::cluster view;
    view.rows = &first_rows;
    view.row_index = {&unit_of};
    view.parents = {&top_of};
    view.counts = {&tops};
    view.n_units = static_cast<unsigned>(units);
    p = std::make_unique<Phantom>(&set, 0, 1, view);
  }
  /// log N(y; lambda P, 1) summed over each unit's rows, one entry per unit.
  arma::Col<double> loading(const arma::Mat<double>& d) const {
    arma::Col<double> out(units, arma::fill::zeros);
    for (arma::uword r = 0; r < d.n_rows; ++r) {
      const double e = d(r, 1) - lambda * d(r, 0);
      out[unit_of[r]] += -0.5 * e * e - 0.5 * std::log(2.0 * arma::datum::pi);
    }
    return out;
  }
  /// Each unit's value standardised by its conditional N(lambda s / (1 + per
  /// lambda^2), 1 / (1 + per lambda^2)), s the sum of its y.
  std::vector<double> standardised() const {
    const double v = 1.0 / (1.0 + static_cast<double>(per) * lambda * lambda);
    std::vector<double> sums(units, 0.0), z;
    for (arma::uword r = 0; r < data.n_rows; ++r) sums[unit_of[r]] += data(r, 1);
    for (arma::uword k = 0; k < units; ++k)
      z.push_back((data(first_rows[k], 0) - v * lambda * sums[k]) / std::sqrt(v));
    return z;
  }
};

// Each unit is its own chain, so after the burn-in the units are a sample
// of their conditionals; the unit's rows must all carry its value, or the
// loading term (which reads every row) would score values P never had.
TEST(PhantomUnits, BothSamplersDrawEachUnitsConditionalIntoAllItsRows) {
  for (const bool slice : {true, false}) {
    SCOPED_TRACE(slice ? "slice" : "Metropolis");
    const sem_test::scoped<bool> sampler(sem::estimator::Outcome::ess_sampler, slice);
    units_world f(1500, 3);
    const likelihood_function own = f.p->likelihoodFunc(sem::estimator::likelihood_data);
    f.set.target = [&](const arma::Mat<double>& d, int level) {
      EXPECT_EQ(level, 1);
      arma::Col<double> out = own(d, level);
      out += f.loading(d);
      return out;
    };
    f.p->addLL(new sem::estimator::likelihood{
                   own, [&f](const arma::Mat<double>& d, const int&) { return f.loading(d); }},
               sem::estimator::likelihood_data);
    for (int t = 0; t < 120; ++t) f.p->draw(f.data);
    EXPECT_TRUE(FitsCdf(f.standardised(), normal_cdf));
    arma::uword apart = 0;
    for (arma::uword r = 0; r < f.data.n_rows; ++r)
      apart += f.data(r, 0) != f.data(f.first_rows[f.unit_of[r]], 0) ? 1 : 0;
    EXPECT_EQ(apart, 0u);
  }
}

}  // namespace
}  // namespace velto
