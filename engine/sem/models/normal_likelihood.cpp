/*
 * Gives the outcome's log-likelihood, either as a vector for a requested level or as one total
 * from compute_LL_node. Members of a block return zeros of the matching length, and a model above
 * level 0 first narrows the data to its own rows.
 */
#include "sem/models/normal.hpp"

#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {

// Conditional likelihood of the outcome.
arma::Col<double> Normal::logLiklihood(const arma::Mat<double>& data, const int& level) const {
  if (multi) {
    // The block answers for the joint likelihood of its members.
    if (level > static_cast<int>(own_level)) {
      // With own_level 0, level 1 reads counts[0] and level 2 reads counts[1].
      const std::size_t m = static_cast<std::size_t>(level) - own_level - 1;
      if (m >= clusters.counts.size()) {
        throw error_debug("Level " + std::to_string(level) +
                          " lies above the levels of the model.");
      }
      return arma::Col<double>(*clusters.counts[m], arma::fill::zeros);
    }
    return arma::Col<double>(static_cast<arma::uword>(clusters.n_units), arma::fill::zeros);
  }
  if (own_level == 0) return compute_logLiklihood(data, level);
  // An empty index is let through before max(), which throws on an empty vector.
  if (clusters.rows == nullptr || (!clusters.rows->empty() && clusters.rows->max() >= data.n_rows)) {
    throw error_debug("The units of the model do not match a data matrix of " +
                      std::to_string(data.n_rows) + " rows.");
  }
  return compute_logLiklihood(data.rows(*clusters.rows), level);
}

double Normal::logLiklihood(const arma::Mat<double>& data) const {
  return compute_LL_node(0.0, data);
}

}  // namespace sem
}  // namespace velto
