#include "sem/sampler/mcmc.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {

namespace {

using uword = arma::uword;

// Appends a block of per-record columns; an empty block adds nothing. A block
// of another length would be joined out of bounds in Release builds.
void append_block(arma::Mat<double>& extra, const arma::Mat<double>& block,
                  const uword& records, const char* what) {
  if (block.is_empty()) return;
  if (block.n_rows != records)
    throw error_debug(std::string("The ") + what + " block has " +
                      std::to_string(block.n_rows) + " rows for " + std::to_string(records) +
                      " records.");
  extra = extra.is_empty() ? block : arma::join_rows(extra, block);
}

// Category code of record r from its indicator columns (column j - 1 stands
// for category j); a record without an indicator has the reference code 0, and
// so has a negative or non-finite sum.
double category_code(const arma::Mat<double>& indicators, const uword& r) {
  double code = 0.0;
  for (uword j = 0; j < indicators.n_cols; ++j)
    code += static_cast<double>(j + 1) * indicators(r, j);
  if (!std::isfinite(code) || code < 0.0) return 0.0;
  return std::floor(code);
}

// A whole number as text, whatever its size.
std::string whole_text(const double& x) {
  char text[400];
  std::snprintf(text, sizeof text, "%.0f", x);
  return text;
}

}  // namespace

arma::Mat<double> Mcmc::getLatent() const {
  arma::Mat<double> out;
  if (outcomes) append_block(out, outcomes->latent(data), data.n_rows, "outcome latent");
  for (const auto& model : covariate_models)
    append_block(out, model->getLatent(), data.n_rows, "covariate latent");
  return out;
}

arma::Mat<double> Mcmc::getData(const bool& latent, const bool& predicted, const bool& residual) {
  bool with_defines = false;
  if (outcomes) {
    const estimator::index_column imputed = outcomes->indicators();
    if (!imputed.is_empty()) observed.cols(imputed) = data.cols(imputed);
    outcomes->categorize_nominal(observed, data);
    with_defines = outcomes->n_defines() > 0;
  }

  std::size_t nominal = 0;
  for (const auto& model : covariate_models) {
    if (model->has_missing) {
      const arma::Mat<double> values = model->uncenteredData();
      if (values.n_rows != observed.n_rows)
        throw error_debug("A covariate model gives " + std::to_string(values.n_rows) +
                          " rows of imputations for " + std::to_string(observed.n_rows) +
                          " records.");
      if (model->nominal) {
        if (nominal >= nominal_columns.size() || nominal >= nominal_categories.size())
          throw error_debug("A nominal covariate model has no category list.");
        const arma::Col<double>& categories = nominal_categories[nominal];
        const uword column = nominal_columns[nominal];
        for (uword r = 0; r < values.n_rows; ++r) {
          // Compared before the conversion: a code past the list must never
          // become an index.
          const double code = category_code(values, r);
          if (code >= static_cast<double>(categories.n_elem))
            throw error_debug("Nominal category code " + whole_text(code) +
                              " is past the " + std::to_string(categories.n_elem) +
                              " categories of the variable in column " +
                              std::to_string(column) + ".");
          observed(r, column) = categories[static_cast<uword>(code)];
        }
      } else {
        if (values.n_cols != model->data_columns.n_elem)
          throw error_debug("A covariate model gives " + std::to_string(values.n_cols) +
                            " columns of imputations for " +
                            std::to_string(model->data_columns.n_elem) + " data columns.");
        observed.cols(model->data_columns) = values;
      }
    }
    if (model->nominal) ++nominal;
  }

  if (!latent && !predicted && !residual && !with_defines) return observed;

  arma::Mat<double> extra;
  if (latent) append_block(extra, getLatent(), observed.n_rows, "latent");
  if (outcomes) {
    if (residual) append_block(extra, outcomes->residual(data), observed.n_rows, "residual");
    if (predicted) append_block(extra, outcomes->predicted(data), observed.n_rows, "predicted");
    if (with_defines) append_block(extra, outcomes->defines(data), observed.n_rows, "defines");
  }
  if (extra.is_empty()) return observed;
  return arma::join_rows(observed, extra);
}

arma::Mat<double> Mcmc::getData() { return getData(false, false, false); }

}  // namespace sem
}  // namespace velto
