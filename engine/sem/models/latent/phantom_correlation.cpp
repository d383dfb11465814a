// The correlation a phantom variable carries: a random-walk step on [-1, 1]
// with a truncated normal proposal and its Hastings correction, a beta prior
// on (rho + 1) / 2 and the slot rule that gives the loading models |rho| and
// rho in turn.
#include <boost/math/special_functions/beta.hpp>

#include <cmath>

#include "core/error.hpp"
#include "core/random.hpp"
#include "sem/models/latent/phantom.hpp"

namespace velto {
namespace sem {

void Phantom::correlation::write(const double& v) {
  param.value = v;
  const double size = std::abs(v);
  for (std::size_t k = 0; k < param.slots.size(); ++k) *param.slots[k] = k % 2 == 0 ? size : v;
}

double Phantom::correlation::log_mass(const double& m, const double& s) {
  const double root2 = std::sqrt(2.0);
  const auto Phi = [root2](const double& t) { return 0.5 * (1.0 + std::erf(t / root2)); };
  return std::log(Phi((1.0 - m) / s) - Phi((-1.0 - m) / s));
}

double Phantom::correlation::log_prior(const double& r) const {
  const long double shape = static_cast<long double>(beta_prior) / 2.0L;
  const long double x = (static_cast<long double>(r) + 1.0L) / 2.0L;
  return static_cast<double>(std::log(boost::math::ibeta_derivative(shape, shape, x)));
}

void Phantom::correlation::draw(const arma::Mat<double>& data) {
  if (contributions == 0) return;
  if (rng == nullptr)
    throw error_debug("A sampled phantom correlation has no random number generator.");
  const double c = param.value;
  const double s = tuner.multiplier * std::sqrt(variance);

  // Plain normal proposals first; only when none lands inside the interval
  // the exact truncated draw.
  double r = 0.0;
  bool inside = false;
  for (std::uint32_t k = 0; k < Random::trunc_norm_max_niter && !inside; ++k) {
    r = c + s * rng->rnorm();
    inside = r >= -1.0 && r < 1.0;
  }
  if (!inside) r = rng->trNorm(c, -1.0, 1.0, s);

  // The normal kernels of both directions cancel; what the truncation keeps
  // of each does not.
  double L = log_prior(r) - log_prior(c) + log_mass(c, s) - log_mass(r, s);
  write(r);
  for (const function& f : funcs) L += f(1.0, data);
  write(c);
  for (const function& f : funcs) L -= f(1.0, data);

  const double u = rng->runif();
  ++tuner.total;
  if (!(L >= std::log(u))) return;  // a NaN ratio rejects
  ++tuner.accepted;
  write(r);
  // The loading models refresh what depends on the slots.
  for (const function& f : funcs) f(0.0, data);
}

estimator::constraint Phantom::correlation::make_constraint() {
  std::vector<double*> slots = param.slots;
  slots.push_back(&param.value);
  return estimator::constraint(
      rng, estimator::parameterT<double>(param.value, param.occurrences, slots), 0.0);
}

}  // namespace sem
}  // namespace velto
