#include "sem/sampler/outcomes.hpp"

#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {

namespace {

// The sweep, tuning and report operations come with the sampler's run; until
// then reaching one is an internal failure, never a silent no-op.
[[noreturn]] void not_built(const char* operation) {
  throw error_debug(std::string("Outcomes::") + operation + " is not available yet.");
}

}  // namespace

Outcomes::~Outcomes() = default;

unsigned Outcomes::n_outcomes() const { return static_cast<unsigned>(models.size()); }

void Outcomes::linkVariables(
    const std::vector<std::pair<unsigned, estimator::covariate_link*>>& links) {
  for (const auto& link : links) {
    if (link.first >= models.size() || !models[link.first])
      throw error_debug("No outcome model to link at position " + std::to_string(link.first) +
                        ".");
    models[link.first]->setCentering(link.second);
  }
}

Random* Outcomes::rng() const { return generator.get(); }

unsigned Outcomes::n_defines() const { return static_cast<unsigned>(evaluates.size()); }

arma::Col<double> Outcomes::params() const { not_built("params"); }
arma::Col<double> Outcomes::params(const arma::Mat<double>&) const { not_built("params"); }
arma::Col<double> Outcomes::params(const unsigned&) const { not_built("params"); }
arma::Col<double> Outcomes::computations() const { not_built("computations"); }
unsigned Outcomes::n_params() const { not_built("n_params"); }
unsigned Outcomes::n_estimated() const { not_built("n_estimated"); }
unsigned Outcomes::n_params(const arma::Mat<double>&) const { not_built("n_params"); }
unsigned Outcomes::n_params(const unsigned&) const { not_built("n_params"); }
unsigned Outcomes::n_computations() const { not_built("n_computations"); }
unsigned Outcomes::n_correlations() const { not_built("n_correlations"); }
void Outcomes::categorize_nominal(arma::Mat<double>&, const arma::Mat<double>&) const {
  not_built("categorize_nominal");
}
arma::Col<double> Outcomes::logLiklihood(const arma::Mat<double>&, const int&) const {
  not_built("logLiklihood");
}
double Outcomes::logLiklihood(const arma::Mat<double>&) const { not_built("logLiklihood"); }
arma::Col<double> Outcomes::computeLL(const arma::Mat<double>&, const int&) const {
  not_built("computeLL");
}
double Outcomes::computeLL(const arma::Mat<double>&) const { not_built("computeLL"); }
std::vector<tune_results> Outcomes::acceptance() const { not_built("acceptance"); }
const arma::Mat<double>* Outcomes::betas(const unsigned&) const { not_built("betas"); }
std::vector<double> Outcomes::getMissingPercents() const { not_built("getMissingPercents"); }
estimator::index_column Outcomes::indicators() const { not_built("indicators"); }
arma::Mat<double> Outcomes::latent(const arma::Mat<double>&) const { not_built("latent"); }
arma::Mat<double> Outcomes::residual(const arma::Mat<double>&) const { not_built("residual"); }
arma::Mat<double> Outcomes::predicted(const arma::Mat<double>&) const { not_built("predicted"); }
arma::Mat<double> Outcomes::defines(const arma::Mat<double>&) const { not_built("defines"); }
arma::Col<double> Outcomes::correlations(const arma::Mat<double>&) const {
  not_built("correlations");
}
arma::Cube<double> Outcomes::likelihood(const arma::Mat<double>&) const {
  not_built("likelihood");
}

}  // namespace sem
}  // namespace velto
