#ifndef VELTO_TESTS_SEM_SAMPLER_SWEEP_FAKES_HPP
#define VELTO_TESTS_SEM_SAMPLER_SWEEP_FAKES_HPP

// Covariate models, an outcome side and outcome objects that write what the
// sweep asks of them into one shared journal, so a test reads the order of
// every step across all of them. Without a journal they are silent (and
// allocate nothing of their own through operator new).

#include <armadillo>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sem/framework/constraint.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/framework/variable.hpp"
#include "model/fixtures.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/mcmc_fixtures.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"

namespace velto {
namespace sweep_test {

using index_column = sem::estimator::index_column;

/// The steps of one sweep, in order, as "<model> <step>".
using journal = std::vector<std::string>;

/// The design of a fake covariate model.
struct shape {
  std::string name;
  unsigned own_level = 0;
  std::vector<bool> parts{true};  ///< entry n: has a part n levels up
  unsigned grand_level = 0;       ///< own level of its grand mean
  int kind = 0;                   ///< 1: ordinal
  bool missing = false;
  index_column columns;           ///< own covariate columns
  index_column data_columns;
  std::vector<index_column> predictors;  ///< per relative level
  std::vector<arma::uword> units;        ///< units per own level of the analysis
  unsigned mean_columns = 0;             ///< columns of its cluster means
  double id = 1.0;                       ///< tells its values apart
  sem::tune_results records;             ///< its tuning records
};

/// A covariate model whose values are constants: part n is 100 (n + 1) + id
/// at every unit, the data 1000 + id, the cluster means 2000 + id.
class SweepVariable : public sem::Variable {
 public:
  shape s;
  journal* log;
  /// The blocks of the last estimator-free component draw, when kept.
  bool keep_blocks = false;
  arma::Mat<double> last_Y, last_X;

  SweepVariable(shape sh, journal* j)
      : Variable(sh.missing, skipped(sh.parts), sh.predictors, sh.columns, sh.data_columns,
                 static_cast<unsigned>(sh.parts.size()) - 1, sh.own_level, false, sh.kind),
        s(std::move(sh)),
        log(j) {}

  void drawComponent(const sem::Estimator&, const arma::Mat<double>&, const index_column&,
                     const unsigned& n, const arma::Mat<double>& Y,
                     const arma::Mat<double>& X) override {
    if (log) note("component(" + std::to_string(n) + ", est)");
    keep(Y, X);
  }
  void drawComponent(const unsigned& n, const arma::Mat<double>& Y,
                     const arma::Mat<double>& X) override {
    if (log) note("component(" + std::to_string(n) + ")");
    keep(Y, X);
  }
  void drawComponent(const arma::Mat<double>& X) const override {
    if (log) note("component(X " + std::to_string(X.n_rows) + "x" + std::to_string(X.n_cols) + ")");
  }
  void drawParam(const unsigned& n, const arma::Mat<double>& X) const override {
    if (log)
      note("param(" + std::to_string(n) + ", " + std::to_string(X.n_rows) + "x" +
           std::to_string(X.n_cols) + ")");
  }
  void drawImputation(const arma::Mat<double>&) override {
    if (log) note("impute");
  }
  void drawImputation(const sem::Estimator&, const arma::Mat<double>&,
                      const arma::Mat<double>&) override {
    if (log) note("impute(est)");
  }
  void drawGrandMean(const arma::Mat<double>& X) override {
    if (log) note("grand mean(" + std::to_string(X.n_rows) + "x" + std::to_string(X.n_cols) + ")");
  }
  void drawGrandMean(const sem::Estimator&, const arma::Mat<double>&, const arma::Mat<double>&,
                     const index_column&) override {
    if (log) note("grand mean(est)");
  }

  unsigned grandMeanLevel() const override { return s.grand_level; }
  bool isDeviation(const unsigned& n) const override {
    return n < s.parts.size() && s.parts[n];
  }
  arma::Mat<double> deviation(const unsigned& n) const override {
    if (log) note("deviation(" + std::to_string(n) + ")");
    return filled(s.units[s.own_level + n], s.columns.n_elem, 100.0 * (n + 1) + s.id);
  }
  arma::Mat<double> data() const override {
    if (log) note("data");
    return filled(s.units[0], s.data_columns.n_elem, 1000.0 + s.id);
  }
  arma::Mat<double> latentMeans() const override {
    if (log) note("means");
    return filled(s.units[0], s.mean_columns, 2000.0 + s.id);
  }
  arma::Mat<double> uncenteredData() const override { return data(); }
  arma::Col<double> params() const override { return arma::Col<double>{s.id}; }
  unsigned numParams() const override { return 1; }
  unsigned n_estimated() const override { return 1; }
  unsigned numThresh() const override { return 0; }
  void tune(const bool& with_outcomes) override {
    if (log) note(with_outcomes ? "tune(with outcomes)" : "tune(alone)");
  }
  sem::tune_results tuneResults() const override { return s.records; }
  arma::Mat<double> getLatent() const override { return arma::Mat<double>(); }
  std::vector<const double*> sd() const override { return {}; }
  std::vector<const double*> sdLatentMeans() const override { return {}; }
  double getMissingPercent() const override { return 0.0; }
  score_function setScoreFunction() override { return {}; }
  data_function dataFunction() const override { return {}; }
  void print_debug(std::ostream&) const override {}

 private:
  static std::vector<bool> skipped(const std::vector<bool>& parts) {
    std::vector<bool> out;
    for (const bool p : parts) out.push_back(!p);
    return out;
  }
  static arma::Mat<double> filled(arma::uword rows, arma::uword cols, double value) {
    arma::Mat<double> out(rows, cols);
    out.fill(value);
    return out;
  }
  void note(const std::string& step) const { log->push_back(s.name + " " + step); }
  void keep(const arma::Mat<double>& Y, const arma::Mat<double>& X) {
    if (!keep_blocks) return;
    last_Y = Y;
    last_X = X;
  }
};

/// An outcome side that notes its draw and tuning and hands out fixed
/// tuning-record lists.
class SweepEstimator : public sem_test::FakeEstimator {
 public:
  journal* log;
  std::vector<sem::tune_results> lists;
  bool fail_check = false;

  explicit SweepEstimator(journal* j, int levels = 2) : FakeEstimator(2024, levels), log(j) {}

  void draw(arma::Mat<double>&) override { note("outcomes draw"); }
  void tune() override { note("outcomes tune"); }
  void tune_check() override {
    note("outcomes check");
    for (const sem::tune_results& list : lists) list.check();
  }
  std::vector<sem::tune_results> acceptance() const override { return lists; }

 private:
  void note(const char* step) const {
    if (log != nullptr) log->push_back(step);
  }
};

/// An outcome object of a given data type that notes its draws.
class SweepOutcome : public sem_test::FakeOutcome {
 public:
  std::string name;
  journal* log;
  sem::tune_results records;

  SweepOutcome(const sem::Estimator* owner, std::string n, int type, journal* j)
      : Outcome(owner, type, index_column{0}, index_column{}, std::vector<index_column>{}, 1, 0,
                false),
        FakeOutcome(owner, index_column{0}, index_column{}, {}, 1, 0, false),
        name(std::move(n)),
        log(j) {
    data_type = type;
  }

  void draw(arma::Mat<double>&) override {
    if (log != nullptr) log->push_back(name + " draw");
  }
  void tune() override {
    if (log != nullptr) log->push_back(name + " tune");
  }
  sem::tune_results tuneResults() const override { return records; }
};

/// A shared parameter that notes its draws.
class SweepConstraint : public sem::estimator::constraint {
 public:
  std::string name;
  journal* log;

  SweepConstraint(std::string n, journal* j) : name(std::move(n)), log(j) {}

  void draw(const arma::Mat<double>&) override {
    if (log != nullptr) log->push_back(name + " draw");
  }
};

// Twelve records, in four clusters of three when there are two levels; a
// chain sampler over them without covariate models of its own, whose working
// data (12 x 6) and level matrices (three covariate columns) the test lays out.
struct frame {
  mcmc_test::table t;
  std::unique_ptr<sem::Mcmc> mcmc;
  journal log;

  explicit frame(unsigned levels) {
    if (levels == 2) t.set(t.add("ID", 0, data::identifier), {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4});
    t.set(t.covariate("w", levels - 1, true), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    t.intercept();
    mcmc = std::make_unique<sem::Mcmc>(t.list, t.data(), 5, -1, 0.01);
    mcmc->data.set_size(12, 6);
    for (arma::uword r = 0; r < 12; ++r)
      for (arma::uword c = 0; c < 6; ++c) mcmc->data(r, c) = 10.0 * r + c;
    mcmc->level_components.clear();
    for (unsigned l = 0; l < levels; ++l) {
      arma::Mat<double> C(l == 0 ? 12 : 4, 3);
      for (arma::uword r = 0; r < C.n_rows; ++r)
        for (arma::uword c = 0; c < 3; ++c) C(r, c) = 0.5 + l + 0.1 * r + 0.01 * c;
      mcmc->level_components.push_back(C);
    }
    mcmc->covariate_models.clear();
    mcmc->latent_mean_columns.clear();
  }

  SweepVariable& add(const shape& s, const index_column& means, bool silent = false) {
    mcmc->covariate_models.push_back(std::make_unique<SweepVariable>(s, silent ? nullptr : &log));
    mcmc->latent_mean_columns.push_back(means);
    return static_cast<SweepVariable&>(*mcmc->covariate_models.back());
  }
  SweepEstimator& outcomes(bool silent = false) {
    mcmc->outcomes = std::make_unique<SweepEstimator>(silent ? nullptr : &log, mcmc->levels);
    return static_cast<SweepEstimator&>(*mcmc->outcomes);
  }
};

// An outcome set over a one-model list whose objects the test replaces.
struct outcome_set {
  sem_test::outcome_chain chain{model_test::single_level(),
                                {"y ~ fx"},
                                {{"y", {1.0, 2.0, 0.5, 3.0}}, {"fx", {0.0, 1.0, 2.0, 3.0}}}};
  std::unique_ptr<sem::Outcomes> set = chain.build();
  journal log;

  void models(const std::vector<std::pair<std::string, int>>& named, bool silent = false) {
    set->models.clear();
    for (const auto& m : named)
      set->models.push_back(
          std::make_shared<SweepOutcome>(set.get(), m.first, m.second, silent ? nullptr : &log));
  }
  void constraints(const std::vector<std::string>& names, bool silent = false) {
    set->constraints.clear();
    for (const auto& n : names)
      set->constraints.push_back(std::make_shared<SweepConstraint>(n, silent ? nullptr : &log));
  }
};

}  // namespace sweep_test
}  // namespace velto

#endif
