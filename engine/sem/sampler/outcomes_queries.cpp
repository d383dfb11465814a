/*
 * Answers questions about the whole outcome set by walking the models in list order and joining or
 * summing what each one reports. Parameter vectors are stacked downwards, while latent, residual,
 * predicted and defined values are placed side by side, so a position in a result depends on the
 * order of the models or defines. The counting methods follow the same walks, which ties their
 * numbers to the vectors. Shared constraints and define expressions are kept apart from the models
 * and enter only some of the answers.
 */
#include "sem/sampler/outcomes.hpp"

#include <string>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "sem/models/logit/nominal.hpp"
#include "sem/sampler/outcome_roles.hpp"

namespace velto {
namespace sem {

namespace {

// Calls part on each model and appends the columns it returns. Empty pieces are skipped because a
// model may have nothing to report, and a piece with columns but no rows would not fit beside the
// others. The remaining pieces must agree in their number of rows, or join_rows fails. If no model
// reports anything, the result is an empty matrix.
template <typename Part>
arma::Mat<double> side_by_side(const std::vector<std::shared_ptr<estimator::Outcome>>& models,
                               const Part& part) {
  arma::Mat<double> out;
  for (const auto& model : models) {
    const arma::Mat<double> piece = part(*model);
    if (!piece.is_empty()) out = arma::join_rows(out, piece);
  }
  return out;
}

}  // namespace

arma::Col<double> Outcomes::params() const {
  arma::Col<double> out;
  for (const auto& model : models) out = arma::join_cols(out, model->params());
  return out;
}

arma::Col<double> Outcomes::params(const arma::Mat<double>& data) const {
  arma::Col<double> out;
  for (const auto& model : models) out = arma::join_cols(out, model->params(data));
  return out;
}

// The index is used as it stands, so the caller must keep it below the number of models. The same
// holds for n_params and betas with a model index.
arma::Col<double> Outcomes::params(const unsigned& model) const { return models[model]->params(); }

// Picks the generated parameters out of params(), keeping their relative order.
arma::Col<double> Outcomes::computations() const {
  arma::Col<double> out;
  for (const auto& model : models) {
    if (model->data_type == data::computation) out = arma::join_cols(out, model->params());
  }
  return out;
}

// Counts by building each model's vector, so the result equals the length of params() but costs as
// much to obtain.
unsigned Outcomes::n_params() const {
  unsigned n = 0;
  for (const auto& model : models) n += static_cast<unsigned>(model->params().n_elem);
  return n;
}

unsigned Outcomes::n_params(const arma::Mat<double>& data) const {
  unsigned n = 0;
  for (const auto& model : models) n += static_cast<unsigned>(model->params(data).n_elem);
  return n;
}

unsigned Outcomes::n_params(const unsigned& model) const {
  return static_cast<unsigned>(models[model]->params().n_elem);
}

unsigned Outcomes::n_computations() const {
  return static_cast<unsigned>(computations().n_elem);
}

// Each constraint adds one, whatever its label, on top of what the models count for themselves.
unsigned Outcomes::n_estimated() const {
  unsigned n = static_cast<unsigned>(constraints.size());
  for (const auto& model : models) n += model->n_estimated();
  return n;
}

// Counts pairs of residual columns within a level, never across levels. Three columns on level 0
// and two on level 1 give 3 + 1 = 4, not the 10 pairs of five columns.
unsigned Outcomes::n_correlations() const {
  unsigned total = 0;
  for (int t = 0; t < L; ++t) {
    unsigned b = 0;
    for (const auto& model : models) {
      if (static_cast<int>(model->own_level) == t && has_residual_columns(*model))
        b += static_cast<unsigned>(model->outcome_columns.n_elem);
    }
    // With b = 0 nothing is subtracted, which keeps the unsigned difference from wrapping around.
    total += b * (b - (b > 0 ? 1u : 0u)) / 2;
  }
  return total;
}

unsigned Outcomes::n_defines() const {
  // A define without an expression has no column of its own.
  unsigned n = 0;
  for (const auto& tree : evaluates) n += tree ? 1u : 0u;
  return n;
}

// Lists one entry per model first, then one per constraint whose label is used more than once and
// is not generated. A label used by three loadings adds a single entry here. Constraints without a
// label are skipped, and a label absent from parameter_map is an error.
std::vector<tune_results> Outcomes::acceptance() const {
  std::vector<tune_results> out;
  out.reserve(models.size() + constraints.size());
  for (const auto& model : models) out.push_back(model->tuneResults());
  for (const auto& c : constraints) {
    if (c->label.empty()) continue;
    const auto found = parameter_map.find(c->label);
    if (found == parameter_map.end()) throw error_debug("Cannot find Parameter.");
    // A label used once is drawn by its model, whose own list reports it.
    if (found->second.uses > 1 && !found->second.generated) {
      tune_results shared{c->tuner};
      shared.label = c->label;
      out.push_back(std::move(shared));
    }
  }
  return out;
}

const arma::Mat<double>* Outcomes::betas(const unsigned& model) const {
  return models[model]->betas();
}

std::vector<double> Outcomes::getMissingPercents() const {
  std::vector<double> out;
  for (const auto& model : models) {
    const std::vector<double> own = model->getMissingPercents();
    out.insert(out.end(), own.begin(), own.end());
  }
  return out;
}

// Collects the outcome columns of imputed continuous, ordinal and count models. Imputed nominal
// outcomes are left out here and are handled by categorize_nominal.
estimator::index_column Outcomes::indicators() const {
  estimator::index_column out;
  for (const auto& model : models) {
    const int t = model->data_type;
    if (model->impute && (t == data::continuous || t == data::ordinal || t == data::count))
      out = arma::join_cols(out, model->outcome_columns);
  }
  return out;
}

arma::Mat<double> Outcomes::latent(const arma::Mat<double>& data) const {
  return side_by_side(models, [&data](const estimator::Outcome& m) { return m.latent(data); });
}

arma::Mat<double> Outcomes::residual(const arma::Mat<double>& data) const {
  return side_by_side(models, [&data](const estimator::Outcome& m) { return m.residual(data); });
}

arma::Mat<double> Outcomes::predicted(const arma::Mat<double>& data) const {
  return side_by_side(models,
                      [&data](const estimator::Outcome& m) { return m.predicted(data); });
}

arma::Mat<double> Outcomes::defines(const arma::Mat<double>& data) const {
  arma::Mat<double> out;
  for (const auto& tree : evaluates) {
    // Null trees are skipped here as in n_defines, so later columns move left and a column index
    // need not equal the index in evaluates.
    if (!tree) continue;
    const arma::Col<double> column = tree->eval(data);
    if (!column.is_empty()) out = arma::join_rows(out, column);
  }
  return out;
}

void Outcomes::categorize_nominal(arma::Mat<double>& data, const arma::Mat<double>& latent) const {
  for (const auto& model : models) {
    // The null test must come first, as the other two read through the pointer.
    if (!model || !model->impute || model->data_type != data::nominal) continue;
    const auto* nominal = dynamic_cast<const Nominal*>(model.get());
    if (nominal == nullptr) throw error_debug("A nominal outcome has no multinomial model.");
    nominal->categorize(data, latent);
  }
}

}  // namespace sem
}  // namespace velto
