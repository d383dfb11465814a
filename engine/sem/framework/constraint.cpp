/*
 * Keeps a parameter shared by several models equal in all its slots and samples it with a
 * random-walk Metropolis step. Records of the same parameter are merged with `+=`, which joins
 * slots and likelihood functions and averages values and variances by weight. `draw` then works on
 * the merged record and leaves either the proposal or the old value in the slots.
 */
#include "sem/framework/constraint.hpp"

#include <cmath>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/framework/estimator.hpp"

namespace velto {
namespace sem {
namespace estimator {

template <typename T>
parameterT<T>& parameterT<T>::operator+=(const parameterT& other) {
  // Inserting a vector's own range into itself is undefined, so a self-merge works from a copy.
  if (this == &other) {
    const parameterT copy(other);
    return *this += copy;
  }
  slots.insert(slots.end(), other.slots.begin(), other.slots.end());
  const std::uint32_t c = occurrences;
  const std::uint32_t d = other.occurrences;
  if (c != 0 && d != 0) {
    // For example, value 2 with 1 occurrence and value 5 with 2 give (2 + 10) / 3 = 4. The 64-bit
    // sum keeps the divisor from wrapping.
    value = (value * static_cast<T>(c) + other.value * static_cast<T>(d)) /
            static_cast<T>(static_cast<std::uint64_t>(c) + d);
  } else if (d != 0) {
    value = other.value;
  }
  occurrences = c + d;
  write();
  return *this;
}

template class parameterT<double>;

bool constraint::print_debug = false;

namespace {

void check_variance(double variance) {
  // The negated comparison also catches NaN, for which `>= 0.0` is false.
  if (!(variance >= 0.0) || !std::isfinite(variance))
    throw error_debug("Invalid starting values.");
}

}  // namespace

constraint::constraint(const Estimator& owner) : rng(owner.rng()) {}

constraint::constraint(std::string label) : label(std::move(label)) {}

constraint::constraint(Random* generator, const parameterT<double>& p)
    : rng(generator), param(p) {}

constraint::constraint(Random* generator, const parameterT<double>& p,
                       const double& proposal_variance)
    : rng(generator), param(p), contributions(1), variance(proposal_variance) {
  check_variance(variance);
}

void constraint::draw(const arma::Mat<double>& data) {
  if (contributions == 0) return;
  if (rng == nullptr)
    throw error_debug("A sampled shared parameter has no random number generator.");
  const double current = param.value;
  const double proposal = tuner.multiplier * (std::sqrt(variance) * rng->rnorm()) + current;

  set(proposal);
  // The slots must hold the value under test before the functions run, since a model may read its
  // slot as well as the argument.
  double difference = 0.0;
  for (const function& f : funcs) difference += f(proposal, data);
  set(current);
  for (const function& f : funcs) difference -= f(current, data);

  const double u = rng->runif();
  ++tuner.total;
  // The slots hold the old value again here, so a rejection needs no write. A difference of -0.5
  // is accepted when u is at most about 0.607.
  if (difference >= std::log(u)) {  // a NaN difference rejects
    ++tuner.accepted;
    set(proposal);
  }
}

constraint& constraint::operator+=(const constraint& other) {
  if (this == &other) {
    const constraint copy(other);
    return *this += copy;
  }
  funcs.insert(funcs.end(), other.funcs.begin(), other.funcs.end());

  const std::uint32_t a = contributions;
  const std::uint32_t b = other.contributions;
  if (a != 0 && b != 0) {
    variance = (variance * a + other.variance * b) /
               static_cast<double>(static_cast<std::uint64_t>(a) + b);
  } else if (b != 0) {
    variance = other.variance;
  }
  contributions = a + b;

  // Acceptance counts gathered before the merge belong to a different sum of likelihoods, so
  // counting starts afresh.
  tuner.accepted = 0;
  tuner.total = 0;

  param += other.param;
  if (rng == nullptr) rng = other.rng;
  check_variance(variance);
  return *this;
}

double* constraint::ptr() const {
  if (param.slots.size() != 1) throw error_debug("Not correct length.");
  return param.slots[0];
}

}  // namespace estimator
}  // namespace sem
}  // namespace velto
