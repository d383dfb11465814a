#ifndef VELTO_TESTS_SEM_MODELS_FAKE_MULTI_HPP
#define VELTO_TESTS_SEM_MODELS_FAKE_MULTI_HPP

// A residual block for tests of its members: it answers the block operations
// with set values and records which member column each call asked about.
// The outcome operations are those of `FakeOutcome`.

#include <armadillo>

#include <vector>

#include "sem/framework/fakes.hpp"
#include "sem/models/core/multi.hpp"

namespace velto {
namespace sem_test {

class FakeMulti : public sem::Multi, public FakeOutcome {
 public:
  double conditional_variance = 0.75;  ///< what `residVar` answers
  double conditional_mean = 0.5;       ///< every row's value of `A_vec`
  mutable std::vector<unsigned> asked;  ///< the member columns asked about

  explicit FakeMulti(const sem::Estimator* owner)
      : Outcome(owner, 0, index_column{0}, index_column{}, {},
                std::vector<index_column>{}, {}, std::vector<index_column>{}, 0, 0, false),
        FakeOutcome(owner, index_column{0}, index_column{}, {}, 0, 0, false) {}

  void register_ptrs() override { log("register_ptrs"); }
  double residVar(const unsigned& column) const override {
    log("residVar");
    asked_about(column);
    return conditional_variance;
  }
  arma::Col<double> A_vec(const arma::Mat<double>& data, const unsigned& column) const override {
    log("A_vec");
    asked_about(column);
    return arma::Col<double>(data.n_rows, arma::fill::value(conditional_mean));
  }
  arma::Col<double> variances(const arma::Mat<double>& data, const unsigned& column) override {
    log("variances");
    asked_about(column);
    return arma::Col<double>(data.n_rows, arma::fill::value(conditional_variance));
  }
  double average_variance(const arma::Mat<double>&, const unsigned& column) override {
    log("average_variance");
    asked_about(column);
    return conditional_variance;
  }
  arma::Col<double> quantile_variance(const arma::Mat<double>&, const unsigned& column) override {
    log("quantile_variance");
    asked_about(column);
    return arma::Col<double>(3, arma::fill::value(conditional_variance));
  }
  void addLogScale(sem::LogScale*, const unsigned& column) override {
    log("addLogScale");
    asked_about(column);
  }

 private:
  void asked_about(const unsigned& column) const { asked.push_back(column); }
};

}  // namespace sem_test
}  // namespace velto

#endif
