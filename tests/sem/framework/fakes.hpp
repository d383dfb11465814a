/*
 * Recording doubles that the interface tests drive through base references. Each class joins its
 * interface with a call_log; an operation logs a label first and then answers with a fixed number
 * or with one computed from an argument, so a test sees which overload ran and that the argument
 * arrived. Overloads mostly carry their parameters in the label. Functions handed out by a fake
 * may call back into it, and such a call adds its own entry to the same log. Tests compare whole
 * logs, so a changed label or an extra internal call breaks them.
 */
#ifndef VELTO_TESTS_SEM_FRAMEWORK_FAKES_HPP
#define VELTO_TESTS_SEM_FRAMEWORK_FAKES_HPP

// Fakes of the model set, outcome-model and covariate-model interfaces. Every
// operation is overridden: it appends its name to `calls` and returns a value
// that tells the overloads apart, so tests can drive code through the bases.

#include <armadillo>

#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/random.hpp"
#include "evaluate/pair.hpp"
#include "sem/framework/autosolver/inv_gamma.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/normal_1D.hpp"
#include "sem/framework/autosolver/solution.hpp"
#include "sem/framework/autosolver/solver.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/framework/outcome.hpp"
#include "sem/framework/variable.hpp"

namespace velto {
namespace sem_test {

using index_column = sem::estimator::index_column;

/// The call record of a fake and its helpers: log a call, then answer it.
struct call_log {
  // Mutable because many interface operations are const and still have to be recorded. Entries
  // stay in call order, repeats included.
  mutable std::vector<std::string> calls;

  void log(const char* name) const { calls.emplace_back(name); }
  arma::Col<double> col(const char* name, double value) const {
    log(name);
    // Braces make a one-element column that holds `value`; a number in parentheses would be taken
    // as a length. A column converts to a matrix, so the matrix operations below use this helper
    // too.
    return arma::Col<double>{value};
  }
  unsigned count(const char* name, unsigned value) const {
    log(name);
    return value;
  }
};

/// A model set with its own generator and one coefficient matrix.
class FakeEstimator : public sem::Estimator, public call_log {
 public:
  // Mutable because the const rng() hands out a non-const pointer to it, and drawing changes its
  // state.
  mutable Random generator;
  arma::Mat<double> coefficients{1.0, 2.0};

  // L belongs to the base class, so it is assigned in the body and cannot appear in the
  // initializer list.
  explicit FakeEstimator(int seed = 2024, int levels = 2) : generator(seed, 1) { L = levels; }

  // Writes through the reference so that a test can see its own matrix change; `data` needs at
  // least one element.
  void draw(arma::Mat<double>& data) override { log("draw"); data(0, 0) = 1.0; }
  void tune() override { log("tune"); }
  void tune_check() override { log("tune_check"); }
  arma::Col<double> params() const override { return col("params()", 1); }
  arma::Col<double> params(const arma::Mat<double>&) const override { return col("params(data)", 2); }
  arma::Col<double> params(const unsigned& model) const override {
    // The index is part of the answer: model 2 gives 5.
    return col("params(model)", 3 + model);
  }
  arma::Col<double> computations() const override { return col("computations", 4); }
  unsigned n_params() const override { return count("n_params()", 1); }
  unsigned n_estimated() const override { return count("n_estimated", 2); }
  unsigned n_params(const arma::Mat<double>&) const override { return count("n_params(data)", 3); }
  unsigned n_params(const unsigned& model) const override {
    // Model 1 gives 5, the same number n_computations() returns, so here the log label is what
    // tells the two apart.
    return count("n_params(model)", 4 + model);
  }
  unsigned n_computations() const override { return count("n_computations", 5); }
  unsigned n_correlations() const override { return count("n_correlations", 6); }
  unsigned n_defines() const override { return count("n_defines", 7); }
  void categorize_nominal(arma::Mat<double>& data, const arma::Mat<double>& latent) const override {
    log("categorize_nominal");
    // Copies one matrix into the other, so the result also shows that the two arguments were not
    // swapped.
    data(0, 0) = latent(0, 0);
  }
  arma::Col<double> logLiklihood(const arma::Mat<double>&, const int& level) const override {
    // Offsets of 10 here and 20 in computeLL keep the two families apart for small levels: level 1
    // gives 11 here, level 2 gives 22 there.
    return col("logLiklihood(data, level)", 10 + level);
  }
  double logLiklihood(const arma::Mat<double>&) const override {
    log("logLiklihood(data)");
    return -1.0;
  }
  arma::Col<double> computeLL(const arma::Mat<double>&, const int& level) const override {
    return col("computeLL(data, level)", 20 + level);
  }
  double computeLL(const arma::Mat<double>&) const override {
    log("computeLL(data)");
    return -2.0;
  }
  Random* rng() const override {
    log("rng");
    // The address of the member, so repeated calls return the same pointer, which is valid as long
    // as the fake lives.
    return &generator;
  }
  std::vector<sem::tune_results> acceptance() const override {
    log("acceptance");
    return {sem::tune_results{sem::tune_obj{}}};
  }
  const arma::Mat<double>* betas(const unsigned& model) const override {
    log("betas");
    // Model 0 has coefficients and any other index gives null, so a caller can be tested with both
    // answers.
    return model == 0 ? &coefficients : nullptr;
  }
  std::vector<double> getMissingPercents() const override {
    log("getMissingPercents");
    return {12.5};
  }
  index_column indicators() const override {
    log("indicators");
    return index_column{3, 4};
  }
  arma::Mat<double> latent(const arma::Mat<double>&) const override { return col("latent", 30); }
  arma::Mat<double> residual(const arma::Mat<double>&) const override { return col("residual", 31); }
  arma::Mat<double> predicted(const arma::Mat<double>&) const override { return col("predicted", 32); }
  arma::Mat<double> defines(const arma::Mat<double>&) const override { return col("defines", 33); }
  arma::Col<double> correlations(const arma::Mat<double>&) const override {
    return col("correlations", 34);
  }
  arma::Cube<double> likelihood(const arma::Mat<double>&) const override {
    log("likelihood");
    return arma::Cube<double>(1, 1, 1, arma::fill::value(35.0));
  }
};

/// An outcome model over the full base constructor; `destroyed` is set by
/// its destructor.
class FakeOutcome : public virtual sem::estimator::Outcome, public call_log {
 public:
  // Points to a flag owned by the test, which must outlive the fake; null means that the
  // destructor reports nothing.
  bool* destroyed = nullptr;
  // betas() and constraint() hand out addresses into this matrix, so it must not be resized while
  // they are in use.
  arma::Mat<double> coefficients{0.5, -0.5};
  double slot_value = 3.0;
  // Stays -1 until addIndicator() stores a kind.
  int indicator_seen = -1;

  // Outcome is a virtual base, so the initializer for it below takes effect only when FakeOutcome
  // is the most derived class; a class derived from it has to name Outcome itself. The computes
  // and phantom columns get one empty entry per level, which keeps the three per-level lists
  // equally long.
  FakeOutcome(const sem::Estimator* owner, const index_column& outcome,
              const index_column& predictors, const std::vector<index_column>& levels,
              unsigned n_levels, unsigned own, bool impute_flag)
      : Outcome(owner, 0, outcome, predictors, {}, levels,
                std::vector<std::vector<sem::estimator::compute>>(levels.size()),
                std::vector<index_column>(levels.size()), n_levels, own, impute_flag) {
    // A base member, set after the base is built; tests read the 4 back through the base.
    n_params = 4;
  }
  ~FakeOutcome() override {
    if (destroyed != nullptr) *destroyed = true;
  }

  void draw(arma::Mat<double>& data) override {
    log("draw");
    data(0, 0) = 7.0;
  }
  arma::Col<double> params() const override { return col("params()", 1); }
  arma::Mat<double> postDraw(const arma::Mat<double>&) const override { return col("postDraw", 2); }
  arma::Col<double> params(const arma::Mat<double>&) const override { return col("params(data)", 3); }
  arma::Col<double> logLiklihood(const arma::Mat<double>&, const int& level) const override {
    return col("logLiklihood(data, level)", 10 + level);
  }
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>&) const override {
    return col("marginal_logLiklihood", 4);
  }
  double logLiklihood(const arma::Mat<double>&) const override {
    log("logLiklihood(data)");
    return -5.0;
  }
  void addIndicator(const index_column&, const sem::estimator::indicator_type& kind) override {
    log("addIndicator");
    // The enumerator converts to int, so a test can compare it with a plain number and with the
    // initial -1.
    indicator_seen = kind;
  }
  void addLL(sem::estimator::likelihood* list, const sem::estimator::likelihood_type&) override {
    log("addLL");
    held_list = list;
  }
  void addDist(std::shared_ptr<sem::autosolver::solver<sem::autosolver::normal>> solver,
               const sem::distribution_type&) override {
    log("addDist");
    // Takes over the reference passed in by value. The caller's own copy stays valid, which lets a
    // test compare the two pointers.
    held_solver = std::move(solver);
  }
  void addStarts(const arma::Col<double>& starts) override {
    log("addStarts");
    // Reads the first element, so `starts` must not be empty.
    slot_value = starts(0);
  }
  void tune() override { log("tune"); }
  sem::tune_results tuneResults() const override {
    log("tuneResults");
    // The multiplier 3.0 differs from the 1.0 of a fresh record, so a test can tell this answer
    // from a default one.
    return sem::tune_results{sem::tune_obj{3.0, 1, 2, 0.55, 0.45, 0.5, 0}};
  }
  double betaCovB(const arma::Mat<double>&, const unsigned& index) const override {
    log("betaCovB");
    // Index 0 gives 0.25 and index 1 gives 0.5.
    return 0.25 * (index + 1);
  }
  const arma::Mat<double>* betas() const override {
    log("betas");
    return &coefficients;
  }
  // The method shares its name with the type, so inside the class the type has to be written in
  // full. For a coefficient the record starts at the current value, is sampled with variance 1.0,
  // and has the matrix element itself as its one slot: index 1 gives value -0.5 and the address of
  // coefficients(1). Drawing from the record therefore changes this model.
  sem::estimator::constraint constraint(const sem::parameter_type& kind, const unsigned& index,
                                        const unsigned&) override {
    log("constraint");
    // Thrown after logging, so a refused request still appears in `calls`.
    if (kind != sem::param_coefficient) throw error_debug("Unrecognized constraint for Fake model.");
    return sem::estimator::constraint(rng, {coefficients(index), 1, {&coefficients(index)}}, 1.0);
  }
  likelihood_function likelihoodFunc(const sem::estimator::likelihood_type&) const override {
    log("likelihoodFunc");
    // Captures `this`, so the function must not outlive the fake. Running it adds a logLiklihood
    // entry besides the one for likelihoodFunc.
    return [this](const arma::Mat<double>& data, const int& level) {
      return logLiklihood(data, level);
    };
  }
  normal_factor distributionFunc(const sem::distribution_type&,
                                 const sem::autosolver::solution&, const int& level) const override {
    log("distributionFunc(type, solution, level)");
    // `level` is captured by value because the parameter is a reference that may be gone when the
    // function runs. It becomes the mean: level 3 gives a normal with mean 3.0.
    return [level](const arma::Mat<double>&, const sem::autosolver::normal&) {
      return sem::autosolver::normal(arma::Col<double>{double(level)}, 1.0);
    };
  }
  normal_1D_factor distributionFunc(const sem::distribution_type&,
                                    const sem::autosolver::solution&) const override {
    log("distributionFunc(type, solution)");
    // Needs nothing from the fake, so unlike likelihoodFunc's result it may outlive it. Tests read
    // the 2.0 back as the variance.
    return [](const arma::Mat<double>&, const sem::autosolver::normal_1D&) {
      return sem::autosolver::normal_1D(1.0, 2.0);
    };
  }
  inv_gamma_factor distributionFunc(const sem::distribution_type&) const override {
    log("distributionFunc(type)");
    // Tests read the second argument, 4.0, back as the scale.
    return [](const arma::Mat<double>&, const sem::autosolver::inv_gamma&) {
      return sem::autosolver::inv_gamma(3.0, 4.0);
    };
  }
  void addTransform(const evaluate::pair&) override { log("addTransform"); }
  void setCentering(sem::estimator::covariate_link*) override { log("setCentering"); }
  double getMissingPercent() const override {
    log("getMissingPercent");
    return 25.0;
  }
  std::vector<double> getMissingPercents() const override {
    log("getMissingPercents");
    return {25.0};
  }
  arma::Mat<double> latent(const arma::Mat<double>&) const override { return col("latent", 20); }
  arma::Mat<double> residual(const arma::Mat<double>&) const override { return col("residual", 21); }
  arma::Mat<double> predicted(const arma::Mat<double>&) const override { return col("predicted", 22); }
  arma::Mat<double> compute_residual(const arma::Mat<double>&) const override {
    return col("compute_residual", 23);
  }
  arma::Mat<double> compute_predicted(const arma::Mat<double>&) const override {
    return col("compute_predicted", 24);
  }
  unsigned n_estimated() const override {
    log("n_estimated");
    return 3;
  }
  void addMulti(std::shared_ptr<sem::Multi> block) override {
    log("addMulti");
    // Stored in the base's member, so it can be read through an Outcome reference; a null block is
    // accepted.
    multi = std::move(block);
  }

  sem::estimator::likelihood* held_list = nullptr;  ///< not owned: the fake never builds one
  std::shared_ptr<sem::autosolver::solver<sem::autosolver::normal>> held_solver;
};

/// A covariate model; `destroyed` is set by its destructor.
class FakeVariable : public virtual sem::Variable, public call_log {
 public:
  bool* destroyed = nullptr;
  // sd() returns this field's address, so a later change is seen through pointers fetched earlier.
  double sd_value = 1.5;
  // Empty until the function returned by setScoreFunction() is called.
  arma::Mat<double> last_score;

  // Passes its arguments straight to the virtual base, which again applies only while this is the
  // most derived class.
  FakeVariable(bool missing, const std::vector<bool>& skipped,
               const std::vector<index_column>& predictors, const index_column& own_columns,
               const index_column& data_cols, unsigned above, unsigned own, bool is_nominal,
               int model_kind)
      : Variable(missing, skipped, predictors, own_columns, data_cols, above, own, is_nominal,
                 model_kind) {}
  ~FakeVariable() override {
    if (destroyed != nullptr) *destroyed = true;
  }

  void drawComponent(const sem::Estimator& outcomes, const arma::Mat<double>& data,
                     const index_column&, const unsigned&, const arma::Mat<double>&,
                     const arma::Mat<double>&) override {
    log("drawComponent(estimator)");
    // The result is dropped: the call is made for the entry it leaves in the estimator's log,
    // which shows that the right estimator arrived.
    outcomes.computeLL(data);
  }
  void drawComponent(const unsigned&, const arma::Mat<double>&, const arma::Mat<double>&) override {
    log("drawComponent(n, Y, X)");
  }
  void drawComponent(const arma::Mat<double>&) const override { log("drawComponent(X)"); }
  void drawParam(const unsigned&, const arma::Mat<double>&) const override { log("drawParam"); }
  void drawImputation(const arma::Mat<double>&) override { log("drawImputation(X)"); }
  void drawImputation(const sem::Estimator& outcomes, const arma::Mat<double>& data,
                      const arma::Mat<double>&) override {
    log("drawImputation(estimator)");
    // Uses the overload with a level, so the estimator's log tells this operation from
    // drawComponent.
    outcomes.computeLL(data, 0);
  }
  void drawGrandMean(const arma::Mat<double>&) override { log("drawGrandMean(X)"); }
  void drawGrandMean(const sem::Estimator&, const arma::Mat<double>&, const arma::Mat<double>&,
                     const index_column&) override {
    log("drawGrandMean(estimator)");
  }
  unsigned grandMeanLevel() const override { return count("grandMeanLevel", 1); }
  // Echoes `n` as the value, so deviation(2) holds 2.0.
  arma::Mat<double> deviation(const unsigned& n) const override { return col("deviation", n); }
  bool isDeviation(const unsigned& n) const override {
    log("isDeviation");
    return n == 0;
  }
  arma::Mat<double> data() const override { return col("data", 5); }
  arma::Mat<double> uncenteredData() const override { return col("uncenteredData", 6); }
  arma::Col<double> params() const override { return col("params", 7); }
  unsigned numParams() const override { return count("numParams", 2); }
  unsigned n_estimated() const override { return count("n_estimated", 3); }
  unsigned numThresh() const override { return count("numThresh", 0); }
  void tune(const bool&) override { log("tune"); }
  sem::tune_results tuneResults() const override {
    log("tuneResults");
    return sem::tune_results{};
  }
  arma::Mat<double> latentMeans() const override { return col("latentMeans", 8); }
  arma::Mat<double> getLatent() const override { return col("getLatent", 9); }
  std::vector<const double*> sd() const override {
    log("sd");
    return {&sd_value};
  }
  std::vector<const double*> sdLatentMeans() const override {
    log("sdLatentMeans");
    // One entry that is null: the list has a length, but its pointer must be checked before use.
    return {nullptr};
  }
  double getMissingPercent() const override {
    log("getMissingPercent");
    return 10.0;
  }
  score_function setScoreFunction() override {
    log("setScoreFunction");
    // Writes into the fake through `this`, so it must not be called after the fake is destroyed.
    return [this](const arma::Mat<double>& values) { last_score = values; };
  }
  data_function dataFunction() const override {
    log("dataFunction");
    // Goes through data(), so running the function logs a further "data" entry.
    return [this] { return data(); };
  }
  void print_debug(std::ostream& os) const override {
    log("print_debug");
    os << "fake";
  }
};

}  // namespace sem_test
}  // namespace velto

#endif
