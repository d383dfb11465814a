#ifndef VELTO_RESULTS_DIC_HPP
#define VELTO_RESULTS_DIC_HPP

#include "results/log_sum_exp.hpp"
#include "core/run_stat.hpp"

#include <armadillo>

#include <array>
#include <cstdio>

namespace velto {
namespace sem {

/// Model fit from the per-unit log-likelihoods of the sampling iterations.
///
/// Each observation is one iteration's likelihood cube: one row per unit of the
/// highest level, column 0 the marginal and column 1 the conditional
/// log-likelihood, one slice per outcome model and a last slice with their sum.
/// The chain driver folds every cube into `log_likelihood` and then into
/// `log_sum_exp`; the chains' objects are merged field by field in chain order.
struct DIC {
  /// DIC2 and WAIC, index 0 marginal, 1 conditional.
  struct criteria_values {
    std::array<double, 2> dic2;
    std::array<double, 2> waic;
  };

  RunStat<arma::Cube<double>> log_likelihood;
  LogSumExp<arma::Cube<double>> log_sum_exp;

  /// True when the accumulators support the information criteria: at least two
  /// observations of a non-empty cube.
  bool printable() const;

  /// DIC2 = 2 lppd - 4 E (plug-in deviance at the posterior mean likelihood) and
  /// WAIC = -2 lppd + 2 P (variance penalty), per likelihood column. Throws
  /// `error_debug` unless `printable()`.
  criteria_values criteria() const;

  /// Writes the information-criteria block; nothing unless `printable()`. The
  /// marginal block only when it differs from the conditional one and is finite.
  void print(FILE* out) const;

  /// Per-unit table of (model number, log mean likelihood, mean log-likelihood,
  /// variance of the log-likelihood), marginal and conditional: the sum over
  /// models first (model number 0), then each model in list order. With fewer
  /// than two observations or no slice: an empty matrix of 7 columns.
  arma::Mat<double> likel_mat() const;
};

}  // namespace sem
}  // namespace velto

#endif
