#ifndef VELTO_MODEL_AUTOSOLVER_INFO_HPP
#define VELTO_MODEL_AUTOSOLVER_INFO_HPP

#include "model/codes.hpp"

#include <utility>
#include <vector>

namespace velto {
namespace model {

/// One model in which a variable or a labelled parameter enters, and how,
/// so that the conjugate autosolver can ask that model for its contribution.
struct autosolver_info {
  unsigned modelIndex;                        ///< position in the model list
  std::vector<unsigned> fixedPositions;       ///< among the model's fixed terms
  std::vector<unsigned> computationPositions; ///< among the model's fixed computations
  sem::distribution_type distribution;

  autosolver_info(unsigned model_index, std::vector<unsigned> fixed_positions,
                  std::vector<unsigned> computation_positions,
                  sem::distribution_type kind)
      : modelIndex(model_index),
        fixedPositions(std::move(fixed_positions)),
        computationPositions(std::move(computation_positions)),
        distribution(kind) {}

  /// The residual variance of model `model_index`.
  static autosolver_info variance(unsigned model_index) {
    return autosolver_info(model_index, {}, {}, sem::variance_parameter);
  }
};

}  // namespace model
}  // namespace velto

#endif
