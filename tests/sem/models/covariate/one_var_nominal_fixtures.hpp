#ifndef VELTO_TESTS_SEM_MODELS_ONE_VAR_NOMINAL_FIXTURES_HPP
#define VELTO_TESTS_SEM_MODELS_ONE_VAR_NOMINAL_FIXTURES_HPP

// Nominal covariate models built over the nested level tables of the
// continuous ones, with the sampler's fifteen arguments.

#include <armadillo>

#include <memory>
#include <utility>
#include <vector>

#include "core/random.hpp"
#include "sem/models/covariate/one_var_fixtures.hpp"
#include "sem/models/covariate/one_var_nominal.hpp"

namespace velto {
namespace one_var_test {

/// The arguments of one nominal covariate model of q dummy columns whose
/// own level is `own`; `levels` must outlive every model built.
struct nominal_arguments {
  arma::Mat<double> values;
  arma::Col<uword> missing;
  arma::Col<uword> columns;
  std::vector<arma::Col<uword>> predictors;
  double dispersion = 0.0;
  int seed = 1;
  int kind = 7;
  arma::Col<uword> data_columns;
  std::vector<bool> no_variance;
  int prior = 2;
  std::vector<double> record;
  unsigned own = 0;

  /// No predictors, no flags, start variances of 1 below the top level.
  nominal_arguments(const nested_levels& levels, arma::Mat<double> codes, unsigned own_level = 0)
      : values(std::move(codes)), own(own_level) {
    const unsigned spanned = levels.L - own_level;
    predictors.assign(spanned, arma::Col<uword>());
    no_variance.assign(spanned, false);
    if (spanned > 1) record.assign(spanned, 1.0);
    columns = arma::regspace<arma::Col<uword>>(0, values.n_cols - 1);
    data_columns = columns;
  }

  std::unique_ptr<sem::OneVarNominal> build(nested_levels& levels) const {
    const model_links links(levels, own, no_variance);
    return std::make_unique<sem::OneVarNominal>(
        values, missing, columns, predictors, std::make_shared<Random>(seed, 1, dispersion),
        links.counts, links.parents, links.units, levels.L, kind, data_columns, links.rows,
        no_variance, prior, record);
  }
};

/// n units cycling through q + 1 categories, the reference first.
inline arma::Mat<double> cycling_codes(uword n, uword q) {
  arma::Mat<double> codes(n, q, arma::fill::zeros);
  for (uword i = 0; i < n; ++i)
    if (i % (q + 1) != 0) codes(i, i % (q + 1) - 1) = 1.0;
  return codes;
}

}  // namespace one_var_test
}  // namespace velto

#endif
