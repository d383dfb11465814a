#ifndef VELTO_MODEL_DEFAULTS_HPP
#define VELTO_MODEL_DEFAULTS_HPP

namespace velto {
namespace sem {

/// Run-wide switches of the model-list clean-up, set by DEBUG and OPTIONS
/// before any MODEL command is read. Constant-initialised, so no order of
/// static initialisation between files matters.
struct defaults {
  /// Join the equations of one outcome and attach variance models.
  static bool reduce_models;
  /// Gather outcomes with correlated residuals into multivariate blocks.
  static bool optimize_models;
  /// Sort the list by `Model::operator<`.
  static bool sort_models;
  /// Leave the first loading of every factor free instead of fixing it at 1.
  static bool freeloadings;
};

}  // namespace sem
}  // namespace velto

#endif
