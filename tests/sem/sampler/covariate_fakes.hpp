#ifndef VELTO_TESTS_SEM_SAMPLER_COVARIATE_FAKES_HPP
#define VELTO_TESTS_SEM_SAMPLER_COVARIATE_FAKES_HPP

// A covariate model built from the set-up arguments, and a factory that
// records every argument list it is given. Installing the factory replaces
// the sampler's for the lifetime of the object.

#include <armadillo>

#include <memory>
#include <utility>
#include <vector>

#include "sem/framework/fakes.hpp"
#include "sem/sampler/covariate_factory.hpp"

namespace velto {
namespace sem_test {

/// Keeps its arguments. Its data are its own-level values expanded to the
/// data rows; its deviation at relative level n is a matrix of
/// 100 (n + 1) + own column per unit of that level, where it has a part.
class SetupFakeVariable : public FakeVariable {
 public:
  sem::covariate_arguments args;

  explicit SetupFakeVariable(const sem::covariate_arguments& a)
      : Variable(!a.missing.is_empty(), a.no_variance, a.predictors, a.columns, a.data_columns,
                 static_cast<unsigned>(a.predictors.size()) - 1,
                 *a.levels - static_cast<unsigned>(a.predictors.size()), a.kind >= 3, a.kind),
        FakeVariable(!a.missing.is_empty(), a.no_variance, a.predictors, a.columns,
                     a.data_columns, static_cast<unsigned>(a.predictors.size()) - 1,
                     *a.levels - static_cast<unsigned>(a.predictors.size()), a.kind >= 3, a.kind),
        args(a) {}

  arma::Mat<double> data() const override {
    if (args.predictors.size() == *args.levels) return args.values;
    return args.values.rows(*args.row_cluster.at(0));
  }
  bool isDeviation(const unsigned& n) const override {
    return n < args.no_variance.size() && !args.no_variance[n];
  }
  arma::Mat<double> deviation(const unsigned& n) const override {
    const arma::uword units = n == 0 ? args.values.n_rows : *args.cluster_counts.at(n - 1);
    arma::Mat<double> out(units, args.columns.n_elem);
    for (arma::uword j = 0; j < out.n_cols; ++j) out.col(j).fill(100.0 * (n + 1) + args.columns[j]);
    return out;
  }
};

/// Installs itself as the sampler's covariate factory and records the
/// arguments of every model built; the previous factory comes back when it
/// goes out of scope.
class RecordingCovariateFactory {
 public:
  std::vector<sem::covariate_arguments> calls;

  RecordingCovariateFactory() : previous_(sem::covariateFactory()) {
    sem::covariateFactory() = [this](const sem::covariate_arguments& a) {
      calls.push_back(a);
      return std::unique_ptr<sem::Variable>(std::make_unique<SetupFakeVariable>(a));
    };
  }
  ~RecordingCovariateFactory() { sem::covariateFactory() = std::move(previous_); }
  RecordingCovariateFactory(const RecordingCovariateFactory&) = delete;
  RecordingCovariateFactory& operator=(const RecordingCovariateFactory&) = delete;

 private:
  sem::covariate_factory previous_;
};

}  // namespace sem_test
}  // namespace velto

#endif
