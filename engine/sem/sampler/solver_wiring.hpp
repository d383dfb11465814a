#ifndef VELTO_SEM_SAMPLER_SOLVER_WIRING_HPP
#define VELTO_SEM_SAMPLER_SOLVER_WIRING_HPP

#include <memory>
#include <vector>

#include "model/model_list.hpp"
#include "sem/framework/outcome.hpp"

namespace velto {

class Random;

namespace sem {

/// Gives every model that draws values of an outcome a conjugate normal solver
/// for them: the model's own conditional (when it has a single outcome term)
/// folded with the linear contribution of every model that uses the variable
/// as a predictor, inside a computed term or as a phantom. Entry i of `models`
/// is the object of model i of `list`; Yeo-Johnson models and block markers
/// get none. A model with several outcome terms receives exactly one `addDist`
/// per term, in term order, an empty pointer where a term has no solver.
void attachSolvers(const ModelList& list,
                   const std::vector<std::shared_ptr<estimator::Outcome>>& models,
                   Random* generator);

}  // namespace sem
}  // namespace velto

#endif
