#ifndef VELTO_TESTS_SEM_SAMPLER_QUERY_FAKES_HPP
#define VELTO_TESTS_SEM_SAMPLER_QUERY_FAKES_HPP

// Outcome models with chosen data type, level and answers, put in place of
// the models of a built outcome set so that its queries can be checked
// against hand-computed results, and the small multilevel data sets the
// sets are built on.

#include <armadillo>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "model/fixtures.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"

namespace velto {
namespace sem_test {

/// Answers every query from its tag: parameters, likelihood per unit of the
/// asked level (units counted by `units`, data rows first), residuals that
/// differ from model to model.
class QueryFake : public FakeOutcome {
 public:
  double tag;
  std::vector<arma::uword> units;  ///< per own level: rows, then clusters
  arma::Col<double> own_params;
  unsigned estimated = 0;
  arma::Mat<double> latent_block, residual_block, predicted_block;
  mutable arma::uword residual_rows_seen = 0;

  QueryFake(const sem::Estimator* owner, int type, unsigned own, unsigned n_outcomes,
            unsigned first_column, double model_tag, std::vector<arma::uword> level_units,
            bool impute_flag = false)
      : Outcome(owner, type, columns(first_column, n_outcomes), {}, std::vector<index_column>{},
                static_cast<unsigned>(level_units.size()), own, impute_flag),
        FakeOutcome(owner, columns(first_column, n_outcomes), {}, {},
                    static_cast<unsigned>(level_units.size()), own, impute_flag),
        tag(model_tag),
        units(std::move(level_units)) {}

  arma::Col<double> params() const override { return own_params; }
  arma::Col<double> params(const arma::Mat<double>&) const override { return own_params + 100.0; }
  unsigned n_estimated() const override { return estimated; }
  /// Unit i of level l gives tag * (i + 1) + l.
  arma::Col<double> logLiklihood(const arma::Mat<double>&, const int& level) const override {
    return tag * arma::regspace<arma::Col<double>>(1, units.at(level)) + level;
  }
  arma::Col<double> marginal_logLiklihood(const arma::Mat<double>&) const override {
    return -tag * arma::regspace<arma::Col<double>>(1, units.back());
  }
  double logLiklihood(const arma::Mat<double>&) const override { return -tag; }
  arma::Mat<double> compute_residual(const arma::Mat<double>& D) const override {
    residual_rows_seen = D.n_rows;
    arma::Mat<double> r(D.n_rows, outcome_columns.n_elem);
    for (arma::uword i = 0; i < r.n_rows; ++i) {
      for (arma::uword j = 0; j < r.n_cols; ++j)
        r(i, j) = std::sin(1.7 * tag * (i + 1) + 0.9 * j) + 0.3 * std::cos(3.1 * i * (j + 2));
    }
    return r;
  }
  sem::tune_results tuneResults() const override {
    sem::tune_results out{sem::tune_obj{tag, 1, 2, 0.55, 0.45, 0.5, 0}};
    out.label = "model " + std::to_string(static_cast<int>(tag));
    return out;
  }
  std::vector<double> getMissingPercents() const override { return {tag}; }
  arma::Mat<double> latent(const arma::Mat<double>&) const override { return latent_block; }
  arma::Mat<double> residual(const arma::Mat<double>&) const override { return residual_block; }
  arma::Mat<double> predicted(const arma::Mat<double>&) const override {
    return predicted_block;
  }

 private:
  static index_column columns(unsigned first, unsigned n) {
    index_column out(n);
    for (unsigned k = 0; k < n; ++k) out(k) = first + k;
    return out;
  }
};

/// A built set whose models are replaced by the fakes a test adds.
struct fake_set {
  outcome_chain chain;
  std::unique_ptr<sem::Outcomes> set;
  std::vector<arma::uword> units;  ///< per own level

  /// `make` returns the chain, built in place.
  explicit fake_set(outcome_chain (*make)()) : chain(make()) {
    set = chain.build();
    set->models.clear();
    units.push_back(chain.mcmc->data.n_rows);
    for (const unsigned& count : *chain.mcmc->cluster_counts) units.push_back(count);
  }

  /// A fake of class `Fake` (constructed as `QueryFake` is) at the end of the
  /// list; its outcome columns start at 10 * tag.
  template <class Fake = QueryFake>
  Fake& add(int type, unsigned own, unsigned n_outcomes, double tag, bool impute = false) {
    auto model = std::make_shared<Fake>(set.get(), type, own, n_outcomes,
                                        static_cast<unsigned>(10 * tag), tag, units, impute);
    set->models.push_back(model);
    return *model;
  }
  const arma::Mat<double>& data() const { return chain.mcmc->data; }
};

/// Six records at one level.
inline outcome_chain one_level_chain() {
  const double nan = arma::datum::nan;
  return outcome_chain(model_test::single_level(), {"y ~ fx"},
                       {{"y", {1.0, 2.5, nan, 4.0, 3.0, 0.5}},
                        {"fx", {0.0, 1.0, 2.0, 0.0, 1.0, 2.0}}});
}

/// Eight records in three clusters.
inline outcome_chain two_level_chain() {
  model_test::variables v = model_test::two_level();
  v.add("q", 1);
  return outcome_chain(std::move(v), {"q ~ fx"},
                       {{"ID", {1, 1, 1, 2, 2, 2, 3, 3}},
                        {"q", {1.0, 2.5, 0.5, 4.0, 3.0, 0.0, 1.5, 2.0}},
                        {"fx", {0.0, 1.0, 2.0, 0.0, 1.0, 2.0, 0.0, 1.0}},
                        {"w", {0.5, 0.5, 0.5, -1.0, -1.0, -1.0, 2.0, 2.0}}});
}

/// Twelve records in six level-2 clusters in three level-3 clusters.
inline outcome_chain three_level_chain() {
  model_test::variables v = model_test::three_level();
  v.add("q", 2);
  return outcome_chain(std::move(v), {"q ~ fx"},
                       {{"L3", {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}},
                        {"L2", {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}},
                        {"q", {1.0, 2.5, 0.5, 4.0, 3.0, 0.0, 1.5, 2.0, 1.0, 0.5, 2.5, 3.0}},
                        {"fx", {0.0, 1.0, 2.0, 0.0, 1.0, 2.0, 0.0, 1.0, 2.0, 0.0, 1.0, 2.0}},
                        {"w2", {0.5, 0.5, 1.5, 1.5, -1.0, -1.0, 2.0, 2.0, 0.0, 0.0, 1.0, 1.0}},
                        {"w3", {0.1, 0.1, 0.1, 0.1, 0.2, 0.2, 0.2, 0.2, 0.4, 0.4, 0.4, 0.4}}});
}

}  // namespace sem_test
}  // namespace velto

#endif
