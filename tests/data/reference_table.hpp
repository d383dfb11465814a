#ifndef VELTO_TESTS_DATA_REFERENCE_TABLE_HPP
#define VELTO_TESTS_DATA_REFERENCE_TABLE_HPP

// Rows of the stored reference posteriors of the programs of this folder:
// mean, SD and their Monte Carlo errors by batch means. Not part of the build.
#include <armadillo>

#include <cmath>
#include <cstdio>

/// The batch-means standard error of the mean of `x`.
inline double batch_se(const arma::vec& x, const arma::uword batches) {
  const arma::uword size = x.n_elem / batches;
  arma::vec means(batches);
  for (arma::uword b = 0; b < batches; ++b)
    means[b] = arma::mean(x.subvec(b * size, (b + 1) * size - 1));
  return arma::stddev(means) / std::sqrt(static_cast<double>(batches));
}

/// "name mean sd mcse_mean mcse_sd" over 200 batches; the error of the SD by
/// the delta method from that of the mean squared deviation.
inline void print_row(const char* name, const arma::vec& f) {
  const double mean = arma::mean(f);
  const arma::vec squares = arma::square(f - mean);
  const double sd = std::sqrt(arma::mean(squares));
  std::printf("%s %.6f %.6f %.6f %.6f\n", name, mean, sd, batch_se(f, 200),
              batch_se(squares, 200) / (2 * sd));
}

#endif
