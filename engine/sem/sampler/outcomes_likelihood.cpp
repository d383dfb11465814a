#include "sem/sampler/outcomes.hpp"

#include <algorithm>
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

// A model's column into its slice and into the running total, in one pass;
// the first model's column starts the total.
void add_column(const arma::Col<double>& values, double* slice, double* total, bool first) {
  const double* v = values.memptr();
  const arma::uword n = values.n_elem;
  if (first) {
    std::copy(v, v + n, slice);
    std::copy(v, v + n, total);
    return;
  }
  for (arma::uword i = 0; i < n; ++i) {
    slice[i] = v[i];
    total[i] += v[i];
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

  const double nan = arma::datum::nan;
  double* const total_marginal = out.slice_colptr(slices, 0);
  double* const total_conditional = out.slice_colptr(slices, 1);
  arma::uword s = 0;
  for (const auto& model : models) {
    if (!has_data_likelihood(*model)) continue;
    const bool first = s == 0;
    double* const marginal = out.slice_colptr(s, 0);
    double* const conditional = out.slice_colptr(s, 1);
    ++s;
    if (L == 1) {
      std::fill(marginal, marginal + N, nan);
      if (first) std::fill(total_marginal, total_marginal + N, nan);
    } else {
      add_column(checked(model->marginal_logLiklihood(data), N, "marginal log-likelihood"),
                 marginal, total_marginal, first);
    }
    add_column(checked(model->logLiklihood(data, L - 1), N, "log-likelihood"), conditional,
               total_conditional, first);
  }
  return out;
}

}  // namespace sem
}  // namespace velto
