#include <cmath>
#include <limits>

#include "sem/models/core/regression_core.hpp"

namespace velto {
namespace sem {

arma::Mat<double> RegressionCore::postDraw(const arma::Mat<double>&) const {
  const arma::uword p = beta.n_elem;
  const arma::uword skipped = (has_intercept && p >= 1) ? 1 : 0;

  // The length depends on the model's form only; the outcome set counts it
  // before the first draw.
  arma::uword n = p - skipped + 2;
  for (unsigned l = 0; l < n_levels; ++l) {
    const unsigned q = n_random(l);
    if (random_intercepts[l]) {
      n += (q >= 2) ? 2 : 1;
    } else if (q >= 1) {
      n += 1;
    }
  }

  // Before the first draw the variance summary has no per-level entries.
  const bool summarised = !std::isnan(total_variance) && intercept_variances.size() >= n_levels &&
                          slope_variances.size() >= n_levels;
  arma::Mat<double> values(n, 1, arma::fill::value(std::numeric_limits<double>::quiet_NaN()));
  if (!summarised) return values;

  const double total = total_variance;
  arma::uword k = 0;
  for (arma::uword i = skipped; i < p; ++i) values[k++] = std_beta[i];
  values[k++] = fixed_variance / total;
  for (unsigned l = 0; l < n_levels; ++l) {
    const unsigned q = n_random(l);
    if (random_intercepts[l]) {
      values[k++] = intercept_variances[l] / total;
      if (q >= 2) values[k++] = slope_variances[l] / total;
    } else if (q >= 1) {
      values[k++] = slope_variances[l] / total;
    }
  }
  values[k] = resid_var / total;
  return values;
}

arma::Col<double> RegressionCore::params(const arma::Mat<double>& data) const {
  // Both through the virtual table, the derived values first.
  const arma::Mat<double> derived = postDraw(data);
  const arma::Col<double> own = params();
  arma::Col<double> values(own.n_elem + derived.n_elem);
  values.head(own.n_elem) = own;
  values.tail(derived.n_elem) = arma::vectorise(derived);
  return values;
}

}  // namespace sem
}  // namespace velto
