#ifndef VELTO_APP_MCMC_ACCESS_HPP
#define VELTO_APP_MCMC_ACCESS_HPP

#include <armadillo>

#include "app/chain_access.hpp"
#include "sem/sampler/mcmc.hpp"

namespace velto {

/// The model-based sampler's conditional effects and residual correlations,
/// as a chain reads them after each sampling sweep.
template <>
struct chain_access<sem::Mcmc> {
  static void compute_simple(sem::Mcmc& s) { s.computeSimpleSlopes(); }
  static arma::Col<double> simple_estimates(const sem::Mcmc& s) { return s.getSimpleSlopes(); }
  static arma::uword n_correlations(const sem::Mcmc& s) { return s.getNumberCorrelations(); }
  static arma::Col<double> correlations(const sem::Mcmc& s) { return s.getCorrelations(); }
};

}  // namespace velto

#endif
