#ifndef VELTO_TESTS_SEM_SAMPLER_MCMC_LINK_FAKES_HPP
#define VELTO_TESTS_SEM_SAMPLER_MCMC_LINK_FAKES_HPP

// A covariate model fake installed as the sampler's factory for the life of
// a guard.

#include <armadillo>

#include <memory>

#include "sem/framework/fakes.hpp"
#include "sem/sampler/covariate_factory.hpp"

namespace velto {
namespace mcmc_test {

/// A covariate model whose data and cluster means are fixed matrices, so the
/// tests can see where they are written.
class LinkFake : public sem_test::FakeVariable {
 public:
  arma::Mat<double> current;  ///< `data()`
  arma::Mat<double> means;    ///< `latentMeans()`

  LinkFake(const sem::covariate_arguments& a, const arma::uword& rows)
      : sem::Variable(!a.missing.is_empty(), a.no_variance, a.predictors, a.columns,
                      a.data_columns, static_cast<unsigned>(a.predictors.size()) - 1,
                      *a.levels - static_cast<unsigned>(a.predictors.size()), a.kind >= 3,
                      a.kind),
        FakeVariable(!a.missing.is_empty(), a.no_variance, a.predictors, a.columns,
                     a.data_columns, static_cast<unsigned>(a.predictors.size()) - 1,
                     *a.levels - static_cast<unsigned>(a.predictors.size()), a.kind >= 3,
                     a.kind) {
    current.set_size(rows, a.data_columns.n_elem);
    for (arma::uword j = 0; j < a.data_columns.n_elem; ++j)
      current.col(j).fill(100.0 + static_cast<double>(a.data_columns[j]));
  }
  bool isDeviation(const unsigned&) const override { return false; }
  arma::Mat<double> data() const override { return current; }
  arma::Mat<double> latentMeans() const override { return means; }
};

/// Installs a factory of `LinkFake`s over `rows` data rows and restores the
/// factory before it on destruction.
class fake_factory {
 public:
  explicit fake_factory(const arma::uword& rows) : before_(sem::covariateFactory()) {
    sem::covariateFactory() = [rows](const sem::covariate_arguments& a) {
      return std::unique_ptr<sem::Variable>(new LinkFake(a, rows));
    };
  }
  ~fake_factory() { sem::covariateFactory() = before_; }
  fake_factory(const fake_factory&) = delete;
  fake_factory& operator=(const fake_factory&) = delete;

 private:
  sem::covariate_factory before_;
};

/// The fake covariate model at position k of the sampler.
template <class Sampler>
LinkFake& fake(Sampler& mcmc, std::size_t k) {
  return dynamic_cast<LinkFake&>(*mcmc.covariate_models.at(k));
}

}  // namespace mcmc_test
}  // namespace velto

#endif
