#include "sem/sampler/prior_units.hpp"

#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {

void checkPriorUnits(const covariate_arguments& args) {
  // A continuous part draws its variance from a gamma of shape (n - 2) / 2;
  // a nominal part above the own level draws a q x q covariance from an
  // inverse Wishart of n - (q + 1) degrees of freedom, which needs at least
  // q. The own levels of ordinal and nominal variables draw no variance.
  if (args.covariate_prior != 2) return;
  const bool nominal = args.kind >= 3;
  const arma::uword needed = nominal ? 2 * args.columns.n_elem + 1 : 3;
  if (args.levels == nullptr || args.predictors.size() > *args.levels)
    throw error_debug("The covariate model of \"" + args.name + "\" spans more levels than the run.");
  const unsigned own = *args.levels - static_cast<unsigned>(args.predictors.size());
  // Parts run from the own level up to the first level without one.
  for (std::size_t j = 0; j < args.no_variance.size() && !args.no_variance[j]; ++j) {
    if (j == 0 && (args.kind == 1 || nominal)) continue;
    arma::uword units = args.values.n_rows;
    if (j > 0) {
      if (j > args.cluster_counts.size() || args.cluster_counts[j - 1] == nullptr)
        throw error_debug("The covariate model of \"" + args.name + "\" has no cluster count " +
                          "for its part " + std::to_string(j) + " levels up.");
      units = *args.cluster_counts[j - 1];
    }
    if (units >= needed) continue;
    throw error("ERROR: Too few level-" + std::to_string(own + j + 1) + " units (" +
                std::to_string(units) + ") for the model of the predictor '" + args.name +
                "'.\n       The prior xprior2 needs at least " + std::to_string(needed) +
                "; use xprior1 or xprior3 in OPTIONS.");
  }
}

}  // namespace sem
}  // namespace velto
