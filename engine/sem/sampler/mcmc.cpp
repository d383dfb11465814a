#include "sem/sampler/mcmc.hpp"

#include "core/error.hpp"
#include "model/model_list.hpp"

namespace velto {
namespace sem {

bool Mcmc::sort_rcorrs = false;
bool Mcmc::print_all_rcorrs = false;
bool Mcmc::print_fixed_values = false;

namespace {

arma::Col<arma::uword> identifier_columns(const VariableList& list) {
  const auto ids = list.id();
  arma::Col<arma::uword> out(ids.size());
  for (std::size_t j = 0; j < ids.size(); ++j) out(j) = ids[j]->index;
  return out;
}

arma::Mat<double> model_variable_columns(const VariableList& list,
                                         const arma::Mat<double>& data) {
  const auto vars = list.modelvars();
  arma::Mat<double> out(data.n_rows, vars.size());
  for (std::size_t j = 0; j < vars.size(); ++j) out.col(j) = data.col(vars[j]->index);
  return out;
}

}  // namespace

Mcmc::Mcmc(const VariableList& list, const arma::Mat<double>& given,
           const arma::Col<uword>& ids, const Random& generator,
           const int& covariate_prior, const double& icc_cutoff)
    : rng(std::make_shared<Random>(generator)),
      covariate_columns(data::convert(list.covarAndOutMeans())),
      id_columns(ids),
      missing_patterns(model_variable_columns(list, given)),
      levels(ids.n_elem + 1) {
  (void)covariate_prior;
  (void)icc_cutoff;
}

Mcmc::Mcmc(const VariableList& list, const arma::Mat<double>& given,
           const Random& generator, const int& covariate_prior,
           const double& icc_cutoff)
    : Mcmc(list, given, identifier_columns(list), generator, covariate_prior,
           icc_cutoff) {}

Mcmc::Mcmc(const VariableList& list, const arma::Mat<double>& given,
           const arma::Col<uword>& ids, const int& seed,
           const int& covariate_prior, const double& icc_cutoff)
    : Mcmc(list, given, ids, Random(seed, 0), covariate_prior, icc_cutoff) {}

Mcmc::Mcmc(const VariableList& list, const arma::Mat<double>& given,
           const int& seed, const int& covariate_prior, const double& icc_cutoff)
    : Mcmc(list, given, Random(seed, 0), covariate_prior, icc_cutoff) {}

Mcmc::Mcmc(const VariableList& list, const arma::Mat<double>& given,
           const int& seed, const int& covariate_prior, const double& icc_cutoff,
           const double& dispersion)
    : Mcmc(list, given, Random(seed, 0, dispersion), covariate_prior, icc_cutoff) {}

Mcmc::~Mcmc() = default;

estimator::cluster Mcmc::clusters(const int&) const {
  throw error_debug("Mcmc::clusters is not built yet.");
}

estimator::weight Mcmc::weights(const int&) const {
  throw error_debug("Mcmc::weights is not built yet.");
}

void Mcmc::addOutcomes(const VariableList&, const ModelList&, int*) {
  throw error_debug("Mcmc::addOutcomes is not built yet.");
}

void Mcmc::addSimpleSlopes(const SimpleList& list) { simple_list = list; }

void Mcmc::buildLevels(const arma::Mat<double>&) {}
void Mcmc::buildWeights(const VariableList&) {}
void Mcmc::centerFixed(const data::variable&) {}

}  // namespace sem
}  // namespace velto
