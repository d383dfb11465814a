// The draw of a coefficient label shared by two normal regressions over
// 10,000 records each: the conjugate draw (the models' factors folded and
// one normal draw) and, for comparison, the Metropolis step of the same
// label with the autosolver off (two likelihood passes).
#include <benchmark/benchmark.h>

#include <armadillo>

#include <memory>
#include <string>

#include "core/random.hpp"
#include "core/variable_list.hpp"
#include "model/block.hpp"
#include "model/model_list.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/outcomes.hpp"

namespace {

using namespace velto;

constexpr arma::uword n_records = 10000;

class shared_label {
 public:
  VariableList list;
  ModelList models;
  arma::Mat<double> data;
  int priors[2] = {2, 2};
  std::unique_ptr<sem::Mcmc> mcmc;

  explicit shared_label(bool autosolver) {
    unsigned column = 0;
    auto add = [&](const std::string& name, data::type t) {
      list.variables.push_back(std::make_shared<data::variable>(column++, name, 0, t));
      return list.variables.back();
    };
    add("y1", data::continuous);
    add("y2", data::continuous);
    for (const char* name : {"x1", "x2", "x3"}) {
      auto x = add(name, data::continuous);
      x->covariate();
      x->fixed(true);
    }
    add("1", data::intercept)->role = data::usage_constant;

    Random g(20281, 3);
    data.set_size(n_records, column);
    for (arma::uword r = 0; r < n_records; ++r) {
      for (arma::uword k = 2; k < 5; ++k) data(r, k) = g.rnorm();
      data(r, 0) = 1.0 + 0.5 * data(r, 2) + 0.3 * data(r, 3) + g.rnorm();
      data(r, 1) = -1.0 + 0.5 * data(r, 4) + 0.2 * data(r, 3) + g.rnorm();
      data(r, 5) = 1.0;
    }
    models.add_model(block::one_model("y1 ~ x1@b x2", ""), list);
    models.add_model(block::one_model("y2 ~ x3@b x2", ""), list);

    const bool before = sem::Estimator::use_autosolver;
    sem::Estimator::use_autosolver = autosolver;
    mcmc = std::make_unique<sem::Mcmc>(list, data, Random(20282, 1), -1, 0.01);
    mcmc->addOutcomes(list, models, priors);
    sem::Estimator::use_autosolver = before;
    mcmc->rng_corr = std::make_shared<Random>(20282, 2);
    // Settle the models so the label is drawn at a typical state.
    for (int i = 0; i < 50; ++i) mcmc->oneRep();
  }

  sem::estimator::constraint& label() const {
    return *dynamic_cast<const sem::Outcomes&>(*mcmc->outcomes).constraints.at(0);
  }
};

void run(benchmark::State& state, bool autosolver) {
  shared_label fixture(autosolver);
  sem::estimator::constraint& b = fixture.label();
  for (auto _ : state) {
    b.draw(fixture.mcmc->data);
    benchmark::DoNotOptimize(b.param.value);
  }
}

// Target: under 0.5 ms per sweep.
void BM_SharedLabelConjugateDraw(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_SharedLabelConjugateDraw)->Unit(benchmark::kMicrosecond);

void BM_SharedLabelMetropolisDraw(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_SharedLabelMetropolisDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
