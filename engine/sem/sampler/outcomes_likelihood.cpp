#include "sem/sampler/outcomes.hpp"

#include <string>

#include "core/error.hpp"
#include "sem/models/latent/phantom.hpp"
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

// One pass over the units writes a model's slice and its share of the
// totals, since writing the cube, not the arithmetic, is what costs here; the
// first model's columns start the totals. A missing marginal column (one
// level) is written as not a number. The columns never overlap (distinct
// columns of one cube, and the models' own vectors).
void write_model(const double* __restrict marginal, const double* __restrict conditional,
                 double* __restrict slice_marginal, double* __restrict slice_conditional,
                 double* __restrict total_marginal, double* __restrict total_conditional,
                 const arma::uword n, const bool first) {
  const double nan = arma::datum::nan;
  if (marginal == nullptr) {
    if (first) {
      for (arma::uword i = 0; i < n; ++i) {
        slice_marginal[i] = nan;
        slice_conditional[i] = conditional[i];
        total_marginal[i] = nan;
        total_conditional[i] = conditional[i];
      }
    } else {
      for (arma::uword i = 0; i < n; ++i) {
        slice_marginal[i] = nan;
        slice_conditional[i] = conditional[i];
        total_conditional[i] += conditional[i];
      }
    }
    return;
  }
  if (first) {
    for (arma::uword i = 0; i < n; ++i) {
      slice_marginal[i] = marginal[i];
      slice_conditional[i] = conditional[i];
      total_marginal[i] = marginal[i];
      total_conditional[i] = conditional[i];
    }
  } else {
    for (arma::uword i = 0; i < n; ++i) {
      slice_marginal[i] = marginal[i];
      slice_conditional[i] = conditional[i];
      total_marginal[i] += marginal[i];
      total_conditional[i] += conditional[i];
    }
  }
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

bool Outcomes::logLiklihood_at(const arma::Mat<double>& data, const arma::uword* rows,
                               const arma::uword& m, double* out) const {
  for (const auto& model : models) {
    if (has_data_likelihood(*model) && model->own_level == 0 &&
        !Phantom::rows_logLiklihood(*model, data, rows, m, nullptr, false))
      return false;
  }
  // From zeros, model by model, as the whole column is summed.
  for (arma::uword a = 0; a < m; ++a) out[a] = 0.0;
  for (const auto& model : models) {
    if (has_data_likelihood(*model) && model->own_level == 0)
      Phantom::rows_logLiklihood(*model, data, rows, m, out, true);
  }
  return true;
}

bool Outcomes::row_models(std::vector<const estimator::Outcome*>& out) const {
  out.clear();
  for (const auto& model : models)
    if (has_data_likelihood(*model) && model->own_level == 0) out.push_back(model.get());
  return true;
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
  // One slice per contributing model, then their totals. Every value is
  // written once below, so the cube is not cleared first: this runs every
  // sampling iteration over every top-level unit.
  arma::Cube<double> out(N, 2, slices == 0 ? 0 : slices + 1, arma::fill::none);
  if (slices == 0) return out;

  double* const total_marginal = out.slice_colptr(slices, 0);
  double* const total_conditional = out.slice_colptr(slices, 1);
  arma::Col<double> marginal;
  arma::uword s = 0;
  for (const auto& model : models) {
    if (!has_data_likelihood(*model)) continue;
    if (L > 1) marginal = model->marginal_logLiklihood(data);
    const double* const marginal_values =
        L > 1 ? checked(marginal, N, "marginal log-likelihood").memptr() : nullptr;
    const arma::Col<double> conditional = model->logLiklihood(data, L - 1);
    write_model(marginal_values, checked(conditional, N, "log-likelihood").memptr(),
                out.slice_colptr(s, 0), out.slice_colptr(s, 1), total_marginal,
                total_conditional, N, s == 0);
    ++s;
  }
  return out;
}

}  // namespace sem
}  // namespace velto
