#ifndef VELTO_APP_CHAIN_ACCESS_HPP
#define VELTO_APP_CHAIN_ACCESS_HPP

namespace velto {

/// What a chain reads of its sampler beyond the sampler's own operations
/// (`oneRep`, `getParams`, `tune`, `tune_check`, `getLikelihoods`, `getData`):
/// the conditional effects and the residual correlations, which live in parts
/// of the sampler that differ between the roads. Each sampler type provides
/// a specialisation with these static members:
///
///   void compute_simple(T&)                      current conditional effects
///   arma::Col<double> simple_estimates(const T&) (intercept, slope) pairs
///   arma::uword n_correlations(const T&)         residual correlations drawn
///   arma::Col<double> correlations(const T&)     one draw of them
template <class T>
struct chain_access;

}  // namespace velto

#endif
