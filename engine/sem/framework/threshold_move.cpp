#include "sem/framework/threshold_move.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/error.hpp"
#include "core/normal_tail.hpp"
#include "core/random.hpp"

namespace velto {
namespace sem {
namespace threshold_move {

namespace {

void check_thresholds(const arma::Col<double>& thresholds) {
  if (thresholds.n_elem < 2) {
    throw error_debug("A threshold move needs two or more thresholds, not " +
                      std::to_string(thresholds.n_elem) + ".");
  }
}

void check_units(const arma::Col<double>& current, const arma::Col<double>& proposal,
                 const arma::Col<arma::uword>& category, const arma::Col<double>& eta) {
  check_thresholds(current);
  if (proposal.n_elem != current.n_elem) {
    throw error_debug("The proposal has " + std::to_string(proposal.n_elem) +
                      " thresholds; the current thresholds are " +
                      std::to_string(current.n_elem) + ".");
  }
  if (eta.n_elem != category.n_elem) {
    throw error_debug("The threshold move has " + std::to_string(eta.n_elem) + " means for " +
                      std::to_string(category.n_elem) + " units.");
  }
}

// log P(category c | thresholds t, mean eta, SD s) less the same under u,
// for one unit; c is 1 ... T (category 0 adds nothing).
double unit_term(const double* t, const double* u, const arma::uword& T, const arma::uword& c,
                 const double& eta, const double& s) {
  if (c == T) {
    return detail::log_phi((eta - t[T - 1]) / s) - detail::log_phi((eta - u[T - 1]) / s);
  }
  return detail::log_mass((t[c - 1] - eta) / s, (t[c] - eta) / s) -
         detail::log_mass((u[c - 1] - eta) / s, (u[c] - eta) / s);
}

template <class Sd>
double sum_terms(const arma::Col<double>& current, const arma::Col<double>& proposal,
                 const arma::Col<arma::uword>& category, const arma::Col<double>& eta,
                 const Sd& sd_of) {
  const arma::uword T = current.n_elem;
  const double* t = current.memptr();
  const double* p = proposal.memptr();
  const arma::uword* c = category.memptr();
  const double* m = eta.memptr();
  double sum = 0.0;
  for (arma::uword i = 0; i < category.n_elem; ++i) {
    if (c[i] == 0) continue;
    if (c[i] > T) {
      throw error_debug("Unit " + std::to_string(i) + " lies in category " +
                        std::to_string(c[i]) + " of a variable with " + std::to_string(T + 1) +
                        " categories.");
    }
    sum += unit_term(p, t, T, c[i], m[i], sd_of(i));
  }
  return sum;
}

}  // namespace

double propose(Random& rng, const arma::Col<double>& current, const double& step,
               arma::Col<double>& proposal) {
  check_thresholds(current);
  if (!(step > 0.0)) {
    throw error_debug("The threshold proposal needs a positive SD, not " + std::to_string(step) +
                      ".");
  }
  const arma::uword T = current.n_elem;
  if (proposal.n_elem != T) proposal.set_size(T);
  const double* t = current.memptr();
  double* p = proposal.memptr();
  p[0] = t[0];
  for (arma::uword k = 1; k + 1 < T; ++k) p[k] = rng.trNorm(t[k], p[k - 1], t[k + 1], step);
  p[T - 1] = rng.trNorm(t[T - 1], p[T - 2], step, false);

  // Of each truncation, the mass the forward draw keeps over the mass the
  // reverse draw (from t' back to t) keeps.
  double log_q = 0.0;
  for (arma::uword k = 1; k + 1 < T; ++k) {
    log_q += detail::log_mass((p[k - 1] - t[k]) / step, (t[k + 1] - t[k]) / step) -
             detail::log_mass((t[k - 1] - p[k]) / step, (p[k + 1] - p[k]) / step);
  }
  log_q += detail::log_phi((t[T - 1] - p[T - 2]) / step) -
           detail::log_phi((p[T - 1] - t[T - 2]) / step);
  return log_q;
}

double log_ratio(const arma::Col<double>& current, const arma::Col<double>& proposal,
                 const arma::Col<arma::uword>& category, const arma::Col<double>& eta,
                 const double& sd) {
  check_units(current, proposal, category, eta);
  if (!(sd > 0.0)) {
    throw error_debug("The latent responses need a positive SD, not " + std::to_string(sd) + ".");
  }
  return sum_terms(current, proposal, category, eta, [&sd](const arma::uword&) { return sd; });
}

double log_ratio(const arma::Col<double>& current, const arma::Col<double>& proposal,
                 const arma::Col<arma::uword>& category, const arma::Col<double>& eta,
                 const arma::Col<double>& sd) {
  check_units(current, proposal, category, eta);
  if (sd.n_elem != category.n_elem) {
    throw error_debug("The threshold move has " + std::to_string(sd.n_elem) + " SDs for " +
                      std::to_string(category.n_elem) + " units.");
  }
  const double* s = sd.memptr();
  return sum_terms(current, proposal, category, eta, [s](const arma::uword& i) { return s[i]; });
}

bool accept(Random& rng, const double& log_q, const double& log_ratio) {
  // A NaN sum fails the comparison: such a move is rejected, never taken.
  return std::log(rng.runif()) <= log_q + log_ratio;
}

namespace {

template <class Sd>
bool move_with(Random& rng, arma::Col<double>& thresholds, arma::Col<double>& proposal,
               const double& step, const arma::Col<arma::uword>& category,
               const arma::Col<double>& eta, const Sd& sd) {
  const double log_q = propose(rng, thresholds, step, proposal);
  const double ratio = log_ratio(thresholds, proposal, category, eta, sd);
  if (!accept(rng, log_q, ratio)) return false;
  std::copy(proposal.begin(), proposal.end(), thresholds.begin());
  return true;
}

}  // namespace

bool move(Random& rng, arma::Col<double>& thresholds, arma::Col<double>& proposal,
          const double& step, const arma::Col<arma::uword>& category,
          const arma::Col<double>& eta, const double& sd) {
  return move_with(rng, thresholds, proposal, step, category, eta, sd);
}

bool move(Random& rng, arma::Col<double>& thresholds, arma::Col<double>& proposal,
          const double& step, const arma::Col<arma::uword>& category,
          const arma::Col<double>& eta, const arma::Col<double>& sd) {
  return move_with(rng, thresholds, proposal, step, category, eta, sd);
}

}  // namespace threshold_move
}  // namespace sem
}  // namespace velto
