// Draws of the ordinal layer's latent responses within their categories.
#include "sem/models/ordinal/ordinal.hpp"

#include <cmath>
#include <string>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/autosolver/normal.hpp"
#include "sem/framework/autosolver/solver.hpp"

namespace velto {
namespace sem {

namespace {

// Callers take the variances by the index of the means, partly through raw pointers with no bounds
// check, so the two counts must match exactly before a draw starts. Two equal empty vectors pass
// and nothing is drawn.
void check_variances(const arma::Col<double>& mean, const arma::Col<double>& variance) {
  if (variance.n_elem != mean.n_elem) {
    throw error_debug("The latent draw has " + std::to_string(variance.n_elem) +
                      " variances for " + std::to_string(mean.n_elem) + " means.");
  }
}

}  // namespace

// The scale has two roles. With no readers of y* it is the residual SD of an exact conditional
// draw. With readers it is the step of a Metropolis proposal, so the tuned multiplier comes in.
// For a residual variance of 4 and a multiplier of 0.5 the result is 2 without readers and 1 with
// them.
template <class Core>
double OrdinalCore<Core>::latent_sd() const {
  const double sd = std::sqrt(this->RegressionCore::residVar());
  return latent_indicator.is_empty() ? sd : sd * latent_tune.multiplier;
}

// `mean` is input and output: each element enters as the mean of its own truncated normal and is
// replaced by the draw. A caller that still needs the means must keep a copy. One bound and one SD
// hold for the whole vector.
template <class Core>
void OrdinalCore<Core>::drawTail(arma::Col<double>& mean, const double& threshold,
                                 const bool& below) {
  const double sd = latent_sd();
  for (double& x : mean) this->rng->trNormT(x, threshold, sd, below);
}

// Works in place like `drawTail`, but between two finite thresholds. An empty vector draws
// nothing.
template <class Core>
void OrdinalCore<Core>::drawMid(arma::Col<double>& mean, const double& lower,
                                const double& upper) {
  const double sd = latent_sd();
  for (double& x : mean) this->rng->trNormM(x, lower, upper, sd);
}

// Here the element's own variance sets the scale and the tuning multiplier plays no part, whether
// or not other models read y*.
template <class Core>
void OrdinalCore<Core>::drawTail(arma::Col<double>& mean, const arma::Col<double>& variance,
                                 const double& threshold, const bool& below) {
  check_variances(mean, variance);
  // The generator takes standard deviations, hence the root of each variance.
  for (arma::uword i = 0; i < mean.n_elem; ++i)
    this->rng->trNormT(mean[i], threshold, std::sqrt(variance[i]), below);
}

template <class Core>
void OrdinalCore<Core>::drawMid(arma::Col<double>& mean, const arma::Col<double>& variance,
                                const double& lower, const double& upper) {
  check_variances(mean, variance);
  for (arma::uword i = 0; i < mean.n_elem; ++i)
    this->rng->trNormM(mean[i], lower, upper, std::sqrt(variance[i]));
}

namespace {

/// y* of every observed unit drawn within its category around mean `m`[i]
/// with SD `sd`(i): the first category, the last, then the middle ones
/// upwards. Written into `y` in place: no allocation.
template <class Sd>
void draw_within(Random& rng, const arma::Col<double>& thresholds,
                 const std::vector<arma::Col<arma::uword>>& category_rows, const double* m,
                 const Sd& sd, double* y) {
  // T thresholds make T + 1 categories, so `category_rows` needs T + 1 lists and T must be at
  // least 1, as the first and the last threshold are read unconditionally.
  const arma::uword T = thresholds.n_elem;
  const auto tail = [&](const arma::Col<arma::uword>& rows, const double& bound, const bool& below) {
    // The lists hold unit numbers, which index `m`, `sd` and `y` alike. A unit in none of the
    // lists keeps the value it had in `y`.
    for (const arma::uword i : rows) {
      // The generator overwrites its first argument, so the mean goes in through a local. `m`
      // stays intact for the caller, which in the sweep uses the same means again for the missing
      // units.
      double x = m[i];
      rng.trNormT(x, bound, sd(i), below);
      y[i] = x;
    }
  };
  // The order of the categories and of the rows fixes which random numbers each unit gets; another
  // order would change the results for a given seed.
  tail(category_rows[0], thresholds[0], true);
  tail(category_rows[T], thresholds[T - 1], false);
  // Category k lies between thresholds k - 1 and k. With T = 3 the loop handles k = 1 and 2, while
  // categories 0 and 3 are the tails above. With T = 1 it does not run.
  for (arma::uword k = 1; k < T; ++k) {
    const double lower = thresholds[k - 1];
    const double upper = thresholds[k];
    for (const arma::uword i : category_rows[k]) {
      double x = m[i];
      rng.trNormM(x, lower, upper, sd(i));
      y[i] = x;
    }
  }
}

}  // namespace

// Redraws the listed units around `m` with a single scale. The sweep calls this only when nothing
// reads y*, so the multiplier is left out of the SD and the draw needs no acceptance step.
template <class Core>
void OrdinalCore<Core>::drawLatent(const arma::Col<double>& m) {
  if (m.n_elem != latent_values.n_elem) {
    throw error_debug("The latent draw has " + std::to_string(m.n_elem) + " means for " +
                      std::to_string(latent_values.n_elem) + " units.");
  }
  const double sd = latent_sd();
  draw_within(*this->rng, thresholds, category_rows, m.memptr(),
              [sd](const arma::uword&) { return sd; }, latent_values.memptr());
}

// The same draw with unit i on its own variance `v`[i], as a location-scale core supplies it. The
// root is taken unit by unit, so no vector of SDs is built.
template <class Core>
void OrdinalCore<Core>::drawLatent(const arma::Col<double>& m, const arma::Col<double>& v) {
  if (m.n_elem != latent_values.n_elem) {
    throw error_debug("The latent draw has " + std::to_string(m.n_elem) + " means for " +
                      std::to_string(latent_values.n_elem) + " units.");
  }
  check_variances(m, v);
  const double* s2 = v.memptr();
  draw_within(*this->rng, thresholds, category_rows, m.memptr(),
              [s2](const arma::uword& i) { return std::sqrt(s2[i]); }, latent_values.memptr());
}

// Draws the observed units from the solver's conditional, cut to their categories. Since that
// conditional already includes what the readers say about y*, the draws are kept without an accept
// or reject step.
template <class Core>
void OrdinalCore<Core>::drawLatentAuto_Cmp(arma::Mat<double>& data) {
  const auto& impute_solver = this->impute_solver;
  if (!impute_solver) throw error_debug("No likelihod specified");
  // `imputing.fold` is shared scratch: the threshold move and the draw of the missing units fill
  // it too, so its contents hold only until the next call to `distribution`.
  autosolver::normal& d = this->imputing.fold;
  impute_solver->distribution(data, d);
  if (d.mean.n_elem != latent_values.n_elem || d.variance.n_elem != latent_values.n_elem) {
    throw error_debug("The solver gives " + std::to_string(d.mean.n_elem) + " means and " +
                      std::to_string(d.variance.n_elem) + " variances for " +
                      std::to_string(latent_values.n_elem) + " units.");
  }
  const double* v = d.variance.memptr();
  draw_within(*this->rng, thresholds, category_rows, d.mean.memptr(),
              [v](const arma::uword& i) { return std::sqrt(v[i]); }, latent_values.memptr());
  // The data must carry the new values before the missing units are drawn, because the solver is
  // then asked again on the same matrix.
  publish_latent(data);
}

// Missing units are drawn without any truncation, as no category binds them. The sweep derives
// their categories from these values afterwards.
template <class Core>
void OrdinalCore<Core>::drawLatentAuto_Mis(arma::Mat<double>& data) {
  const auto& impute_solver = this->impute_solver;
  // This test comes before the one for the solver, so a model that does not impute returns quietly
  // even when it has no solver.
  if (!this->impute) return;
  if (!impute_solver) throw error_debug("No likelihod specified");
  autosolver::normal& d = this->imputing.fold;
  impute_solver->distribution(data, d);
  if (d.mean.n_elem != latent_values.n_elem) {
    throw error_debug("The solver gives " + std::to_string(d.mean.n_elem) + " means for " +
                      std::to_string(latent_values.n_elem) + " units.");
  }
  arma::Col<double>& drawn = this->imputing.x;
  // The values come back in the order of `missing_rows`, not by unit. If the missing units are 2
  // and 7, `drawn`[1] belongs to unit 7. The random numbers come from the solver's generator.
  d.draw(this->missing_rows, impute_solver->generator, drawn);
  for (arma::uword i = 0; i < this->missing_rows.n_elem; ++i)
    latent_values[this->missing_rows[i]] = drawn[i];
  publish_latent(data);
}

template <class Core>
void OrdinalCore<Core>::publish_latent(arma::Mat<double>& data) const {
  publish_latent(data, latent_values);
}

// Takes the values as an argument so that a candidate can be shown to the readers while
// `latent_values` keeps the current state, as the joint threshold move does.
template <class Core>
void OrdinalCore<Core>::publish_latent(arma::Mat<double>& data,
                                       const arma::Col<double>& values) const {
  if (latent_indicator.is_empty()) return;
  if (values.n_elem != latent_values.n_elem) {
    throw error_debug("The model publishes " + std::to_string(values.n_elem) +
                      " latent values for " + std::to_string(latent_values.n_elem) + " units.");
  }
  const arma::uword column = latent_indicator[0];
  // The column is written through a raw pointer, so its position is checked here first.
  if (column >= data.n_cols) {
    throw error_debug("The latent column " + std::to_string(column) +
                      " lies beyond a data matrix of " + std::to_string(data.n_cols) +
                      " columns.");
  }
  double* out = data.colptr(column);
  // At level 0 a unit is one data row and the values are copied straight across, which requires
  // equal counts.
  if (this->own_level == 0) {
    if (data.n_rows != latent_values.n_elem) {
      throw error_debug("The model has " + std::to_string(latent_values.n_elem) +
                        " latent responses for " + std::to_string(data.n_rows) + " data rows.");
    }
    for (arma::uword i = 0; i < data.n_rows; ++i) out[i] = values[i];
    return;
  }
  // Above the data rows every record takes its unit's value.
  const arma::Col<arma::uword>& unit = unit_of_rows(data);
  // With rows belonging to units 0, 0, 1 and values 0.3, -1.2, the column becomes 0.3, 0.3, -1.2.
  for (arma::uword i = 0; i < data.n_rows; ++i) out[i] = values[unit[i]];
}

// Returns a reference to the cluster view's own index, not a copy, so it must not be used after
// that index is replaced.
template <class Core>
const arma::Col<arma::uword>& OrdinalCore<Core>::unit_of_rows(const arma::Mat<double>& data) const {
  const auto& clusters = this->clusters;
  if (clusters.row_index.empty() || clusters.row_index[0]->n_elem != data.n_rows) {
    throw error_debug("The cluster view does not match a data matrix of " +
                      std::to_string(data.n_rows) + " rows.");
  }
  const arma::Col<arma::uword>& unit = *clusters.row_index[0];
  // Armadillo has no maximum for an empty vector, so emptiness is tested first. The indices are
  // unsigned, so checking the largest one covers every row.
  if (!unit.is_empty() && unit.max() >= latent_values.n_elem) {
    throw error_debug("A data row belongs to a unit the model does not have.");
  }
  return unit;
}

// The member templates are defined in a source file, so other translation units can link to them
// only through these explicit instantiations. A changed signature must be changed here as well.
#define VELTO_ORDINAL_LATENT(Core)                                                                \
  template double OrdinalCore<Core>::latent_sd() const;                                            \
  template void OrdinalCore<Core>::drawTail(arma::Col<double>&, const double&, const bool&);       \
  template void OrdinalCore<Core>::drawMid(arma::Col<double>&, const double&, const double&);      \
  template void OrdinalCore<Core>::drawTail(arma::Col<double>&, const arma::Col<double>&,          \
                                            const double&, const bool&);                           \
  template void OrdinalCore<Core>::drawMid(arma::Col<double>&, const arma::Col<double>&,           \
                                           const double&, const double&);                          \
  template void OrdinalCore<Core>::drawLatent(const arma::Col<double>&);                           \
  template void OrdinalCore<Core>::drawLatent(const arma::Col<double>&, const arma::Col<double>&); \
  template void OrdinalCore<Core>::drawLatentAuto_Cmp(arma::Mat<double>&);                         \
  template void OrdinalCore<Core>::drawLatentAuto_Mis(arma::Mat<double>&);                         \
  template void OrdinalCore<Core>::publish_latent(arma::Mat<double>&) const;                       \
  template void OrdinalCore<Core>::publish_latent(arma::Mat<double>&, const arma::Col<double>&)    \
      const;                                                                                       \
  template const arma::Col<arma::uword>& OrdinalCore<Core>::unit_of_rows(const arma::Mat<double>&) \
      const;
// Another core type would need its own line here, below the definitions it instantiates.
VELTO_ORDINAL_LATENT(WeightedCore)
VELTO_ORDINAL_LATENT(NormalScale)
#undef VELTO_ORDINAL_LATENT

}  // namespace sem
}  // namespace velto
