#ifndef VELTO_MODEL_SCALE_INFO_HPP
#define VELTO_MODEL_SCALE_INFO_HPP

namespace velto {
namespace model {

/// A variance (scale) model of the model list and the outcome model whose
/// residual variance it models, both by model index.
struct scale_info {
  unsigned scaleModel = 0;
  unsigned outcomeModel = 0;
  int outcomeKind = 0;  ///< `Model::kind` of the outcome model
  int outcomeLink = 0;  ///< `model::link` of the outcome model
};

}  // namespace model
}  // namespace velto

#endif
