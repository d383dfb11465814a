#ifndef VELTO_APP_CHAIN_INFO_HPP
#define VELTO_APP_CHAIN_INFO_HPP

namespace velto {

/// The plan of one chain. The run-wide switches below are set by OPTIONS,
/// DEBUG and the validation before any chain starts; the chains only read
/// them.
struct chain_info {
  /// Draw and store residual correlations.
  static bool compute_corrs;
  /// Accumulate the per-iteration likelihoods for the model fit.
  static bool compute_DIC;
  /// Stop the model-based chains when tuning fails after the burn-in.
  static bool crash_on_tune_fail;
};

}  // namespace velto

#endif
