#ifndef VELTO_TESTS_SEM_SAMPLER_SAMPLER_SHELL_HPP
#define VELTO_TESTS_SEM_SAMPLER_SAMPLER_SHELL_HPP

// A chain sampler built on a bare single-level table whose public tables a
// test then fills by hand (data, covariate models, outcome set, levels), so
// the report and conditional-effect code can be driven without the model
// factories.

#include <armadillo>

#include <map>
#include <memory>
#include <vector>

#include "sem/framework/fakes.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/mcmc_fixtures.hpp"

namespace velto {
namespace sem_test {

/// The bare sampler: an intercept and one fixed covariate over three rows.
inline std::unique_ptr<sem::Mcmc> sampler_shell() {
  mcmc_test::table t;
  t.set(t.covariate("shell_x", 0, true), {1, 2, 3});
  t.intercept();
  return std::make_unique<sem::Mcmc>(t.list, t.data(), 7, -1, 0.01);
}

/// An outcome set with a coefficient column per model position and set
/// counts and missing percentages.
class ReportEstimator : public FakeEstimator {
 public:
  std::map<unsigned, arma::Mat<double>> coefficients_of;
  unsigned estimated = 0;
  unsigned computed = 0;
  std::vector<double> missing;

  const arma::Mat<double>* betas(const unsigned& model) const override {
    const auto found = coefficients_of.find(model);
    return found == coefficients_of.end() ? nullptr : &found->second;
  }
  unsigned n_estimated() const override { return estimated; }
  unsigned n_computations() const override { return computed; }
  std::vector<double> getMissingPercents() const override { return missing; }
};

/// A covariate model of the given data columns with one standard deviation
/// per column and the counts the report reads.
class ReportVariable : public FakeVariable {
 public:
  std::vector<double> sds;
  unsigned estimated = 0;
  double missing_percent = 0.0;

  ReportVariable(const index_column& data_cols, bool missing = false, bool nominal_model = false)
      : Variable(missing, {false}, {index_column()}, data_cols, data_cols, 0, 0, nominal_model,
                 nominal_model ? 3 : 0),
        FakeVariable(missing, {false}, {index_column()}, data_cols, data_cols, 0, 0,
                     nominal_model, nominal_model ? 3 : 0),
        sds(data_cols.n_elem, 1.0) {}

  std::vector<const double*> sd() const override {
    std::vector<const double*> out;
    for (const double& s : sds) out.push_back(&s);
    return out;
  }
  unsigned n_estimated() const override { return estimated; }
  double getMissingPercent() const override { return missing_percent; }
};

}  // namespace sem_test
}  // namespace velto

#endif
