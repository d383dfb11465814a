#ifndef VELTO_APP_MANIFEST_ACCESS_HPP
#define VELTO_APP_MANIFEST_ACCESS_HPP

#include <armadillo>

#include "app/chain_access.hpp"
#include "manifest/wrapper.hpp"

namespace velto {

/// The fully conditional road has no conditional effects and no residual
/// correlations: a chain stores empty columns for both.
template <>
struct chain_access<manifest::wrapper> {
  static void compute_simple(manifest::wrapper&) {}
  static arma::Col<double> simple_estimates(const manifest::wrapper&) {
    return arma::Col<double>();
  }
  static arma::uword n_correlations(const manifest::wrapper&) { return 0; }
  static arma::Col<double> correlations(const manifest::wrapper&) { return arma::Col<double>(); }
};

}  // namespace velto

#endif
