/*
 * Rebuilds a conditional from the model factors at every draw and samples from it with the chain's
 * generator. Column conditionals are folded in place, and the by-value overload goes through the
 * same fold; the scalar draw uses the generic by-value fold. Draws check the generator before
 * folding, so a missing one fails before any factor runs.
 */
#include "sem/framework/autosolver/solver.hpp"

#include <cmath>

#include "core/error.hpp"

namespace velto {
namespace sem {
namespace autosolver {

namespace {

Random& generator_of(Random* generator) {
  if (!generator) throw error_debug("Solver draw without a generator.");
  return *generator;
}

}  // namespace

template <>
void solver<normal>::distribution(const arma::Mat<double>& data, normal& into) const {
  // The first factor starts from the empty conditional, every later one
  // updates the fold where it stands.
  static const normal start;
  // Clears what an earlier draw left in `into`, so no factors means an empty conditional.
  if (factors.empty()) {
    into.mean.reset();
    into.variance.reset();
    return;
  }
  // Reads from `start`, not `into`, which may still hold the previous draw's result and would
  // otherwise be counted as a factor.
  factors.front().apply(data, start, into);
  for (std::size_t k = 1; k < factors.size(); ++k) factors[k].apply(data, into, into);
}

template <>
normal solver<normal>::distribution(const arma::Mat<double>& data) const {
  normal folded;
  distribution(data, folded);
  return folded;
}

template <>
arma::Col<double> solver<normal>::draw(const arma::Mat<double>& data) const {
  Random& rng = generator_of(generator);
  const normal d = distribution(data);
  // Factors write both columns directly, bypassing the length check in the constructor of
  // `normal`.
  if (d.variance.n_elem != d.mean.n_elem) {
    throw error_debug("Distribution Mean and Variance not same elements");
  }
  arma::Col<double> z(d.mean.n_elem);
  for (double& v : z) v = rng.rnorm();
  // A negative variance gives NaN, as it should: nothing is guarded here.
  return d.mean + arma::sqrt(d.variance) % z;
}

template <>
arma::Col<double> solver<normal>::draw(const arma::Mat<double>& data,
                                       const index_column& which) const {
  // Uses one random value per listed element, so it advances the generator differently from a full
  // draw unless the counts match.
  Random& rng = generator_of(generator);
  return distribution(data).draw(which, &rng);
}

template <>
void solver<normal>::draw(const arma::Mat<double>& data, const index_column& which, normal& fold,
                          arma::Col<double>& values) const {
  Random& rng = generator_of(generator);
  distribution(data, fold);
  fold.draw(which, &rng, values);
}

template <>
double solver<normal_1D>::draw_scalar(const arma::Mat<double>& data) const {
  Random& rng = generator_of(generator);
  return distribution(data).draw(rng);
}

}  // namespace autosolver
}  // namespace sem
}  // namespace velto
