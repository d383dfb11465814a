#ifndef VELTO_APP_CHAIN_INFO_HPP
#define VELTO_APP_CHAIN_INFO_HPP

#include <armadillo>

#include <cstdint>
#include <functional>
#include <vector>

namespace velto {

/// The plan of one chain: its share of the iterations and imputations, its
/// start dispersion and the callbacks through which it hands imputed data
/// sets back to the script record. The run-wide switches below are set by
/// OPTIONS, DEBUG and the validation before any chain starts; the chains only
/// read them.
struct chain_info {
  /// Hands one imputed data set over to the script record.
  using save_function = std::function<void(const arma::Mat<double>&)>;

  std::uint32_t tune_interval = 100;  ///< burn-in iterations between tuning steps
  bool save_latent = false;           ///< data sets carry latent variables
  bool save_predicted = false;        ///< data sets carry predicted values
  bool save_residuals = false;        ///< data sets carry residuals
  bool save_stats = false;            ///< accumulate mean and variance of the data sets
  std::uint32_t burn = 0;             ///< burn-in iterations (every chain runs all)
  std::uint32_t iterations = 0;       ///< this chain's sampling iterations
  std::int32_t chain_number = 1;      ///< from 1
  std::vector<std::int32_t> imp_numbers;  ///< ascending
  double dispersion = 0.0;            ///< start dispersion
  std::vector<save_function> save_functions;  ///< one per imputation number

  /// Draw and store residual correlations.
  static bool compute_corrs;
  /// Accumulate the per-iteration likelihoods for the model fit.
  static bool compute_DIC;
  /// Stop the model-based chains when tuning fails after the burn-in.
  static bool crash_on_tune_fail;
};

}  // namespace velto

#endif
