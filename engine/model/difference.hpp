#ifndef VELTO_MODEL_DIFFERENCE_HPP
#define VELTO_MODEL_DIFFERENCE_HPP

#include "model/any_variable.hpp"
#include "model/combination.hpp"
#include "model/model.hpp"
#include "model/parameter.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace velto {
namespace model {

/// One full model of a WALDTEST with its restricted model: the terms of the
/// full model, each carrying what the restriction does to its coefficient,
/// and the full model's parameters under test.
class difference {
 public:
  std::vector<anyVariable> fixed;
  std::vector<combinationOfAnyVariable> fixedCompute;
  std::vector<anyVariable> random;
  std::vector<combinationOfAnyVariable> randomCompute;
  std::vector<model::parameter> parameters;  ///< the coefficients under test
  /// Span of the full model's rows in the row of estimates: 0 and the number
  /// of parameters minus one until the spans are set.
  std::int32_t firstEstimate = 0;
  std::int32_t lastEstimate = -1;
  Model full;
  Model restricted;

  difference(const Model& full_model, const Model& restricted_model,
             std::vector<anyVariable> fixed_terms,
             std::vector<combinationOfAnyVariable> fixed_computations,
             std::vector<anyVariable> random_terms,
             std::vector<combinationOfAnyVariable> random_computations,
             std::vector<model::parameter> tested)
      : fixed(std::move(fixed_terms)),
        fixedCompute(std::move(fixed_computations)),
        random(std::move(random_terms)),
        randomCompute(std::move(random_computations)),
        parameters(std::move(tested)),
        lastEstimate(static_cast<std::int32_t>(parameters.size()) - 1),
        full(full_model),
        restricted(restricted_model) {}

  /// `firstEstimate` plus the position of the first parameter labelled like
  /// `p` (ignoring case); -1 when none is.
  int find(const model::parameter& p) const;
};

}  // namespace model
}  // namespace velto

#endif
