#include "sem/sampler/outcomes.hpp"

#include <string>

#include "core/error.hpp"
#include "sem/sampler/outcome_roles.hpp"

namespace velto {
namespace sem {

namespace {

// Release builds check no Armadillo sizes: a model that answers with the
// wrong number of units is refused before its values are added.
const arma::Col<double>& checked(const arma::Col<double>& values, const arma::uword& units,
                                 const char* what) {
  if (values.n_elem != units) {
    throw error_debug(std::string("An outcome model gives ") + std::to_string(values.n_elem) +
                      " " + what + " values for " + std::to_string(units) + " units.");
  }
  return values;
}

}  // namespace

arma::Col<double> Outcomes::logLiklihood(const arma::Mat<double>& data, const int& level) const {
  if (level < 0 || level >= L)
    throw error_debug("No level " + std::to_string(level) + " for a log-likelihood.");
  const arma::uword n = level == 0 ? data.n_rows : *cluster.counts[level - 1];
  arma::Col<double> out(n, arma::fill::zeros);
  for (const auto& model : models) {
    if (has_data_likelihood(*model) && static_cast<int>(model->own_level) <= level)
      out += checked(model->logLiklihood(data, level), n, "log-likelihood");
  }
  return out;
}

double Outcomes::logLiklihood(const arma::Mat<double>& data) const {
  double total = 0.0;
  for (const auto& model : models) {
    if (has_data_likelihood(*model)) total += model->logLiklihood(data);
  }
  return total;
}

arma::Col<double> Outcomes::computeLL(const arma::Mat<double>& data, const int& level) const {
  return logLiklihood(data, level);
}

double Outcomes::computeLL(const arma::Mat<double>& data) const { return logLiklihood(data); }

arma::Cube<double> Outcomes::likelihood(const arma::Mat<double>& data) const {
  const arma::uword N =
      cluster.counts.empty() ? static_cast<arma::uword>(cluster.n_units) : *cluster.counts.back();
  arma::uword slices = 0;
  for (const auto& model : models) slices += has_data_likelihood(*model) ? 1 : 0;
  // One slice per contributing model, then their totals.
  arma::Cube<double> out(N, 2, slices == 0 ? 0 : slices + 1);
  if (slices == 0) return out;

  arma::Mat<double>& total = out.slice(slices);
  total.zeros();
  arma::uword s = 0;
  for (const auto& model : models) {
    if (!has_data_likelihood(*model)) continue;
    arma::Mat<double>& slice = out.slice(s++);
    if (L == 1)
      slice.col(0).fill(arma::datum::nan);
    else
      slice.col(0) = checked(model->marginal_logLiklihood(data), N, "marginal log-likelihood");
    slice.col(1) = checked(model->logLiklihood(data, L - 1), N, "log-likelihood");
    total += slice;
  }
  return out;
}

}  // namespace sem
}  // namespace velto
