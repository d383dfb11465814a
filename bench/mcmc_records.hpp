/*
 * Builds one synthetic data set and its matching variable list, then times the repeated
 * construction of a sampler over them. The benchmark first assigns a covariate factory that hands
 * out constant models, so the constructor must run after that assignment; the function does not
 * undo it on return. The list and the matrix are tied by column number, so a variable added to one
 * needs its column filled in the other.
 */
#ifndef VELTO_BENCH_MCMC_RECORDS_HPP
#define VELTO_BENCH_MCMC_RECORDS_HPP

// The records of the sampler-construction benchmark: 100,000 records in 2,000
// level-2 clusters inside 100 level-3 clusters, in shuffled row order, with
// ten incomplete covariates; and that construction, whose covariate models
// are light fakes (the set-up, not the models, is timed). Shared so that
// other set-up benchmarks run beside it.
#include <benchmark/benchmark.h>

#include <armadillo>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/variable_list.hpp"
#include "sem/sampler/covariate_factory.hpp"
#include "sem/sampler/mcmc.hpp"

namespace velto_bench {

using velto::sem::Variable;

// With these sizes each school gets 100000 / 2000 = 50 records; the districts follow from the
// division by 20 in the record loop.
constexpr arma::uword n_records = 100000;
constexpr arma::uword n_clusters = 2000;
constexpr arma::uword n_covariates = 10;

// A covariate model that keeps its starting values and answers every
// question with them.
class FakeModel : public Variable {
 public:
  // Copied from the arguments at construction; no draw below changes it, so each query that
  // returns it gives the starting values.
  arma::Mat<double> values;

  // The level split comes from the predictor count: with 2 entries in `predictors` and `*levels`
  // at 3, the base receives 2 - 1 = 1 and 3 - 2 = 1. The arithmetic is unsigned, so `predictors`
  // must not be empty, nor longer than `*levels`.
  explicit FakeModel(const velto::sem::covariate_arguments& a)
      : Variable(!a.missing.is_empty(), a.no_variance, a.predictors, a.columns, a.data_columns,
                 static_cast<unsigned>(a.predictors.size()) - 1,
                 *a.levels - static_cast<unsigned>(a.predictors.size()), false, a.kind),
        values(a.values) {}

  void drawComponent(const velto::sem::Estimator&, const arma::Mat<double>&,
                     const index_column&, const unsigned&, const arma::Mat<double>&,
                     const arma::Mat<double>&) override {}
  void drawComponent(const unsigned&, const arma::Mat<double>&, const arma::Mat<double>&) override {}
  void drawComponent(const arma::Mat<double>&) const override {}
  void drawParam(const unsigned&, const arma::Mat<double>&) const override {}
  void drawImputation(const arma::Mat<double>&) override {}
  void drawImputation(const velto::sem::Estimator&, const arma::Mat<double>&,
                      const arma::Mat<double>&) override {}
  void drawGrandMean(const arma::Mat<double>&) override {}
  void drawGrandMean(const velto::sem::Estimator&, const arma::Mat<double>&,
                     const arma::Mat<double>&, const index_column&) override {}
  unsigned grandMeanLevel() const override { return 0; }
  arma::Mat<double> deviation(const unsigned&) const override { return values; }
  bool isDeviation(const unsigned& n) const override { return n == 0; }
  arma::Mat<double> data() const override { return values; }
  arma::Mat<double> uncenteredData() const override { return values; }
  arma::Col<double> params() const override { return arma::Col<double>(); }
  unsigned numParams() const override { return 0; }
  unsigned n_estimated() const override { return 0; }
  unsigned numThresh() const override { return 0; }
  void tune(const bool&) override {}
  velto::sem::tune_results tuneResults() const override { return velto::sem::tune_results{}; }
  arma::Mat<double> latentMeans() const override { return arma::Mat<double>(); }
  arma::Mat<double> getLatent() const override { return arma::Mat<double>(); }
  // One null entry, not an empty vector, unlike `sdLatentMeans`.
  std::vector<const double*> sd() const override { return {nullptr}; }
  std::vector<const double*> sdLatentMeans() const override { return {}; }
  double getMissingPercent() const override { return 0.0; }
  score_function setScoreFunction() override { return [](const arma::Mat<double>&) {}; }
  data_function dataFunction() const override {
    // The closure holds `this` and copies `values` at each call, so it must not outlive the model.
    return [this] { return values; };
  }
  void print_debug(std::ostream&) const override {}
};

struct mcmc_records {
  velto::VariableList list;
  arma::Mat<double> data;

  mcmc_records() {
    unsigned column = 0;
    // The post-increment gives each variable the next matrix column, so the order of the calls is
    // the column order.
    const auto add = [&](const char* name, unsigned level, velto::data::type t) {
      list.variables.push_back(std::make_shared<velto::data::variable>(column++, name, level, t));
      return list.variables.back();
    };
    add("district", 0, velto::data::identifier);
    add("school", 1, velto::data::identifier);
    for (arma::uword k = 0; k < n_covariates; ++k) {
      add(("x" + std::to_string(k)).c_str(), 2, velto::data::continuous)->covariate();
    }
    add("1", 0, velto::data::intercept)->role = velto::data::usage_constant;

    arma::arma_rng::set_seed(7);
    // By now `column` is 13: two identifiers, ten covariates and the intercept.
    data.set_size(n_records, column);
    // Clusters in shuffled row order, so grouping cannot rely on sorted input.
    const arma::uvec order = arma::randperm(n_records);
    for (arma::uword i = 0; i < n_records; ++i) {
      const arma::uword r = order[i];
      // Position i = 2041 gives school 41 and district 41 / 20 = 2; integer division keeps each
      // school inside a single district.
      const arma::uword school = i % n_clusters;
      data(r, 0) = static_cast<double>(school / 20);
      data(r, 1) = static_cast<double>(school);
    }
    data.cols(2, 1 + n_covariates).randn();
    data.col(column - 1).ones();
    const double na = std::numeric_limits<double>::quiet_NaN();
    for (arma::uword k = 0; k < n_covariates; ++k) {
      // Covariate 0 loses rows 0, 17, 34 and so on, covariate 1 rows 1, 19, 37: the differing
      // steps vary the missing patterns between rows.
      for (arma::uword r = k; r < n_records; r += 17 + k) data(r, 2 + k) = na;
    }
  }
};

inline void BM_McmcConstruction(benchmark::State& state) {
  const mcmc_records f;
  velto::sem::covariateFactory() = [](const velto::sem::covariate_arguments& a) {
    return std::unique_ptr<Variable>(new FakeModel(a));
  };
  // The sampler is also destroyed inside the loop, so its teardown is part of the measured time.
  for (auto _ : state) {
    velto::sem::Mcmc mcmc(f.list, f.data, 91, -1, 0.01);
    benchmark::DoNotOptimize(mcmc.covariate_models.size());
  }
}
}  // namespace velto_bench

#endif
