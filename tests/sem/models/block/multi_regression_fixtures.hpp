#ifndef VELTO_TESTS_SEM_MODELS_MULTI_REGRESSION_FIXTURES_HPP
#define VELTO_TESTS_SEM_MODELS_MULTI_REGRESSION_FIXTURES_HPP

// Data and a model set for the tests of the multivariate regressions: p
// outcomes on an intercept and two predictors, and a fake model set whose
// log-likelihood is that of one model.

#include <armadillo>

#include <vector>

#include "core/random.hpp"
#include "../../framework/fakes.hpp"
#include "sem/framework/outcome.hpp"

namespace velto {
namespace sem_test {

/// A model set of one model: its per-row log-likelihood is the model's.
class OneModelSet : public FakeEstimator {
 public:
  using FakeEstimator::logLiklihood;
  const sem::estimator::Outcome* model = nullptr;

  explicit OneModelSet(int seed, int levels = 1) : FakeEstimator(seed, levels) {}
  arma::Col<double> logLiklihood(const arma::Mat<double>& data, const int& level) const override {
    return model->logLiklihood(data, level);
  }
};

/// n rows: columns 0 ... p-1 outcomes, p the intercept, p + 1 and p + 2 two
/// predictors; y = X B + e with e ~ N(0, LL').
inline arma::Mat<double> regression_data(arma::uword n, const arma::Mat<double>& B,
                                         const arma::Mat<double>& L, int seed) {
  Random rng(seed, 4);
  const arma::uword p = B.n_cols;
  arma::Mat<double> data(n, p + 3);
  data.col(p).ones();
  data.cols(p + 1, p + 2) = rng.randn(static_cast<int>(n), 2);
  const arma::Mat<double> E = rng.randn(static_cast<int>(n), static_cast<int>(p)) * L.t();
  data.cols(0, p - 1) = data.cols(p, p + 2) * B + E;
  return data;
}

/// 0, 1, ..., p - 1 and p, p + 1, p + 2: the outcome and predictor columns.
inline index_column outcome_columns(arma::uword p) {
  return arma::regspace<index_column>(0, p - 1);
}
inline index_column predictor_columns(arma::uword p) { return index_column{p, p + 1, p + 2}; }

/// A view of n data rows without levels above.
inline sem::estimator::cluster rows_view(arma::uword n) {
  sem::estimator::cluster view;
  view.n_units = static_cast<int>(n);
  return view;
}

/// Batch-means standard error of the mean of a chain of draws.
inline double batch_se(const std::vector<double>& x, std::size_t batches = 50) {
  const std::size_t size = x.size() / batches;
  arma::Col<double> means(batches);
  for (std::size_t b = 0; b < batches; ++b) {
    double s = 0.0;
    for (std::size_t i = 0; i < size; ++i) s += x[b * size + i];
    means[b] = s / static_cast<double>(size);
  }
  return arma::stddev(means) / std::sqrt(static_cast<double>(batches));
}

}  // namespace sem_test
}  // namespace velto

#endif
