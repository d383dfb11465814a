#ifndef VELTO_SEM_SAMPLER_SIMPLE_SLOPES_HPP
#define VELTO_SEM_SAMPLER_SIMPLE_SLOPES_HPP

#include <armadillo>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sem/framework/compute.hpp"

namespace velto {

class Model;

namespace sem {

/// How a data column enters one conditional effect.
enum class sstype : int {
  none = 0,   ///< not a moderator of the effect
  sd = 1,     ///< value in standard deviations of the column's variable
  value = 2,  ///< value on the variable's own scale
};

/// One conditional effect: the intercept and slope of a focal predictor with
/// every moderator at a chosen value and every other predictor at zero.
///
/// Built from a model and a setting; bound by the sampler to one chain's
/// coefficient column and standard deviations, which it only points to; then
/// recomputed from each draw. Copies share the computation trees, which are
/// only read, so the chains' copies may compute at the same time.
class SimpleSlopes {
 public:
  /// Data columns of the model's fixed terms, in term order.
  estimator::index_column xind;
  /// Per data column: the current standard deviation of its values, or null
  /// where no setting counts in standard deviations; empty until bound.
  std::vector<const double*> sdPointers;
  /// The model's current coefficients (fixed terms, then computations); null
  /// until bound.
  const arma::Mat<double>* betas = nullptr;
  double intercept = 0.0;
  double slope = 0.0;
  /// Per data column: how it enters the effect.
  std::vector<sstype> types;
  /// Per data column: the moderator value (standard deviations for `sd`).
  arma::Col<double> values;
  /// Per coefficient: moderator values in standard deviations.
  arma::Row<double> sdConvert;
  /// Per coefficient: 1 for the intercept, moderator values on their scale.
  arma::Row<double> iceptConvert;
  /// Per coefficient: 1 for the focal terms; the computations' values with
  /// the focal predictor at 1 after each `updateSlopeConvert`.
  arma::Row<double> slopeConvert;
  /// The model's fixed computations with every named quantity at zero.
  std::vector<estimator::compute> computes;
  std::uint32_t focal = 0;
  bool hasIntercept = false;

  /// The effect of data column `focal` in `model` at the moderator settings
  /// (one entry of `values` and `types` per data column). `error_debug` when
  /// the settings do not cover the model's columns or the focal column is a
  /// moderator.
  SimpleSlopes(const unsigned& focal, const Model& model, const arma::Col<double>& values,
               const std::vector<sstype>& types);

  /// Rewrites the computations' entries of `slopeConvert` for the current
  /// standard deviations.
  void updateSlopeConvert();
  /// The standard-deviation part of the intercept conversion for the current
  /// draw, one entry per coefficient.
  arma::Row<double> sdIcept() const;
  /// `intercept` and `slope` from the current draw; `error_debug` when unbound.
  void compute();
  /// A moderator of the model's terms is set in standard deviations.
  bool isSD() const;

  /// The effect's block of the report: its label, then the intercept and
  /// slope rows of `statistics` (two rows, one column per statistic). Names
  /// are those of the model's terms, or `names[column]`.
  void print(FILE* out, const Model& model, const arma::Mat<double>& statistics) const;
  void print(FILE* out, const std::vector<std::string>& names,
             const arma::Mat<double>& statistics) const;

 private:
  // One entry per data column: the moderators' values of the current draw
  // with the focal predictor at 1; kept to spare an allocation per draw.
  arma::Mat<double> work_;

  // The standard deviation column `c` points to; `error_debug` without one,
  // which binding rules out for every column in standard deviations.
  double sdOf(arma::uword c) const;
  // Column `c`'s part of the intercept conversion row at coefficient `p`.
  double sdPart(arma::uword p) const;
};

/// A moderator value as the report prints it: a whole number within 32 bits
/// as an integer, otherwise with at most two decimals.
std::string simpleValueText(double value);

}  // namespace sem
}  // namespace velto

#endif
