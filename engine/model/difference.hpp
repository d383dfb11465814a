#ifndef VELTO_MODEL_DIFFERENCE_HPP
#define VELTO_MODEL_DIFFERENCE_HPP

#include "model/any_variable.hpp"
#include "model/combination.hpp"
#include "model/constraint.hpp"
#include "model/model.hpp"
#include "model/parameter.hpp"

#include <cstdint>
#include <ostream>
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
  /// One entry per output row of the full model from its first row on:
  /// empty (left as it is), labelled (kept under the full model's label) or
  /// fixed (restricted to that value).
  std::vector<model::parameter> parameters;
  /// Span of the full model's rows in the row of estimates: 0 and the number
  /// of parameters minus one until the spans are set.
  std::int32_t firstEstimate = 0;
  std::int32_t lastEstimate = -1;
  Model full;
  Model restricted;
  /// Position of the full model in the full list it was taken from; -1 when
  /// the difference was built without a list. Blocks share their marker
  /// outcome and an outcome can be modelled twice, so the span is read from
  /// this position rather than searched by outcome.
  std::int32_t position = -1;

  /// The difference of `full_model` and `restricted_model`, whose terms
  /// already carry the differences of their coefficients; builds the tested
  /// parameters. `error_debug` "No outcomes in model."; `error` for a phantom
  /// or multivariate outcome.
  difference(const Model& full_model, const Model& restricted_model,
             std::vector<anyVariable> fixed_terms,
             std::vector<combinationOfAnyVariable> fixed_computations,
             std::vector<anyVariable> random_terms,
             std::vector<combinationOfAnyVariable> random_computations);

  /// The same with the tested parameters given.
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
  /// The values of the restricted (fixed) parameters, in order.
  std::vector<double> values() const;
  /// The estimate index of each restricted parameter, in the same order.
  std::vector<std::uint32_t> select() const;
  /// One single-estimate row per restricted parameter.
  std::vector<contrast> contrasts() const;
};

/// Debugging dump: both statements, the outcomes and the four term lists.
std::ostream& operator<<(std::ostream& os, const difference& d);

}  // namespace model
}  // namespace velto

#endif
