#ifndef VELTO_SEM_SAMPLER_CONSTRAINT_FACTORING_HPP
#define VELTO_SEM_SAMPLER_CONSTRAINT_FACTORING_HPP

#include <memory>

#include "evaluate/node.hpp"

namespace velto {
namespace sem {

/// The part of a computed predictor term that a labelled parameter enters,
/// for the parameter's conjugate normal draw. `parameter` is the label's
/// variable reference. Works on a copy of `term`:
/// - without the parameter, the whole copy (its coefficient is the label);
/// - linear in it, the product of the parameter and its multiplier, the
///   remaining summands dropped (they do not move with the parameter);
/// - otherwise (twice in a product, inside a function or a divisor) empty.
std::shared_ptr<evaluate::node> labelledPart(const evaluate::node& term,
                                             const evaluate::node& parameter);

}  // namespace sem
}  // namespace velto

#endif
