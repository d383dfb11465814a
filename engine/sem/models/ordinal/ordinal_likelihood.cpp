// The ordinal model's likelihoods and reported values: the regression core's,
// with the latent responses as the outcome it regresses (that part is the
// ordinal layer's, over either core).
#include "sem/models/ordinal/ordinal.hpp"

#include <cmath>
#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {

// Treats the latent responses as a normal outcome for the likelihoods and turns linear predictors
// into category probabilities. `regressed_outcome` hands out a pointer into `latent_values` rather
// than a copy, after checking that there is one value per row or listed unit. The public
// likelihoods reduce the data with `model_rows` before scoring, except for a member of a residual
// block (`multi`), which answers zeros so that its density isn't counted twice. The reporting
// methods put y* or the category probabilities beside what the core predicts.
template <class Core>
const double* OrdinalCore<Core>::regressed_outcome(const arma::Mat<double>& data,
                                                   const arma::Col<arma::uword>* units,
                                                   arma::Col<double>&) const {
  const arma::uword n = units == nullptr ? data.n_rows : units->n_elem;
  if (n != latent_values.n_elem) {
    throw error_debug("The model has " + std::to_string(latent_values.n_elem) +
                      " latent responses; " + std::to_string(n) + " rows were given.");
  }
  return latent_values.memptr();
}

arma::Col<double> Ordinal::logLiklihood(const arma::Mat<double>& data, const int& level) const {
  if (multi) {
    // The block answers for the joint likelihood of its members.
    arma::uword n = static_cast<arma::uword>(clusters.n_units);
    if (level > static_cast<int>(own_level)) {
      // `counts[0]` belongs to the level just above the model's own: with `own_level` 1 and
      // `level` 3, m = 3 - 1 - 1 = 1. The enclosing test keeps this unsigned subtraction from
      // wrapping below zero.
      const std::size_t m = static_cast<std::size_t>(level) - own_level - 1;
      if (m >= clusters.counts.size()) {
        throw error_debug("Level " + std::to_string(level) + " lies above the levels of the model.");
      }
      n = *clusters.counts[m];
    }
    return arma::Col<double>(n, arma::fill::zeros);
  }
  arma::Mat<double> buffer;
  return compute_logLiklihood(model_rows(data, buffer), level);
}

double Ordinal::logLiklihood(const arma::Mat<double>& data) const {
  return compute_LL_node(0.0, data);
}

arma::Col<double> Ordinal::marginal_logLiklihood(const arma::Mat<double>& data) const {
  if (multi) {
    // Addresses the highest level, whose size is the last entry of `counts`. With no levels above,
    // the sum is `own_level` itself and the result has one zero per unit.
    return logLiklihood(data, static_cast<int>(own_level + clusters.counts.size()));
  }
  arma::Mat<double> buffer;
  return compute_marginal_logLiklihood(model_rows(data, buffer));
}

double Ordinal::betaCovB(const arma::Mat<double>& data, const unsigned& index) const {
  return coefficient_proposal(data, index, residVar());
}

template <class Core>
arma::Mat<double> OrdinalCore<Core>::compute_latent(const arma::Mat<double>& data) const {
  if (data.n_rows != latent_values.n_elem) {
    throw error_debug("The model has " + std::to_string(latent_values.n_elem) +
                      " latent responses; " + std::to_string(data.n_rows) + " rows were given.");
  }
  return arma::join_rows(latent_values, RegressionCore::compute_latent(data));
}

template <class Core>
arma::Mat<double> OrdinalCore<Core>::latent(const arma::Mat<double>& data) const {
  // y* is stored per unit, so above level 0 it is repeated over the data rows: rows of units 0, 0,
  // 1 get y*_0, y*_0, y*_1.
  if (this->own_level == 0) return compute_latent(data);
  return arma::join_rows(arma::Col<double>(latent_values.elem(unit_of_rows(data))),
                         RegressionCore::latent(data));
}

// The templates are defined in this source file, so a further core needs its own instantiation
// line here or its users won't link.
#define VELTO_ORDINAL_OUTPUTS(Core)                                                              \
  template const double* OrdinalCore<Core>::regressed_outcome(                                    \
      const arma::Mat<double>&, const arma::Col<arma::uword>*, arma::Col<double>&) const;         \
  template arma::Mat<double> OrdinalCore<Core>::compute_latent(const arma::Mat<double>&) const;   \
  template arma::Mat<double> OrdinalCore<Core>::latent(const arma::Mat<double>&) const;
VELTO_ORDINAL_OUTPUTS(WeightedCore)
VELTO_ORDINAL_OUTPUTS(NormalScale)
#undef VELTO_ORDINAL_OUTPUTS

namespace {

/// Phi(x) written out, as the category probabilities take it.
double Phi(const double& x) { return (1.0 + std::erf(x / 1.4142135623730951)) / 2.0; }

}  // namespace

// Columns 0 to T hold the category probabilities and column T + 1 the linear predictor. The
// differences telescope, so each row's probabilities sum to 1: with thresholds 0 and 1 and mu = 0
// they are 0.500, 0.341 and 0.159. The distances to the thresholds are not divided by a standard
// deviation, which takes the latent scale as 1. At least one threshold is required.
arma::Mat<double> Ordinal::compute_predicted_prob(const arma::Mat<double>& data) const {
  const arma::Col<double> mu = compute_predicted(data);
  const arma::uword n = mu.n_elem;
  const arma::uword T = thresholds.n_elem;
  arma::Mat<double> R(n, T + 2);
  for (arma::uword i = 0; i < n; ++i) {
    R(i, T + 1) = mu[i];
    R(i, 0) = Phi(thresholds[0] - mu[i]);
    for (arma::uword k = 1; k < T; ++k)
      R(i, k) = Phi(thresholds[k] - mu[i]) - Phi(thresholds[k - 1] - mu[i]);
    R(i, T) = 1.0 - Phi(thresholds[T - 1] - mu[i]);
  }
  return R;
}

}  // namespace sem
}  // namespace velto
