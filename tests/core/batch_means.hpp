#ifndef VELTO_TESTS_CORE_BATCH_MEANS_HPP
#define VELTO_TESTS_CORE_BATCH_MEANS_HPP

#include <armadillo>

#include <cmath>
#include <vector>

namespace velto {
namespace test {

/// Monte Carlo standard error of the mean of a chain by batch means: the
/// spread of the means of `batches` consecutive batches (a remainder at the
/// end is left out).
inline double batch_se(const arma::Col<double>& chain, const arma::uword batches = 50) {
  const arma::uword size = chain.n_elem / batches;
  arma::Col<double> means(batches);
  for (arma::uword b = 0; b < batches; ++b)
    means[b] = arma::mean(chain.subvec(b * size, (b + 1) * size - 1));
  return arma::stddev(means) / std::sqrt(static_cast<double>(batches));
}

inline double batch_se(const std::vector<double>& chain, const arma::uword batches = 50) {
  return batch_se(arma::Col<double>(chain), batches);
}

}  // namespace test
}  // namespace velto

#endif
