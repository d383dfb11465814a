// Metropolis draws of the ordinal model's latent responses when other models
// read them and no conjugate solver gathers their conditional: the target
// adds the log-likelihood of those models to the model's own.
#include "sem/models/ordinal/ordinal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/error.hpp"
#include "core/normal_tail.hpp"
#include "core/random.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/framework/threshold_move.hpp"

namespace velto {
namespace sem {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

inline void fit(arma::Col<double>& v, const arma::uword& n) {
  if (v.n_elem != n) v.set_size(n);
}

/// A category's interval (lower, upper] and the region its proposals are
/// drawn in; infinite ends are open.
struct bounds {
  double lower, upper;        ///< the current interval
  double from, to;            ///< the proposal region
  bool inside(const double& x) const {
    if (lower == -inf) return x <= upper;
    if (upper == inf) return x > lower;
    return lower <= x && x < upper;
  }
};

/// Category k of 0 ... T: the interval under thresholds t, and the region cut
/// at the averaged thresholds a, widened by the neighbouring interval on each
/// side where a threshold moves and, so that every value of the interval can
/// be proposed, to the current interval itself.
bounds region(const arma::Col<double>& t, const arma::Col<double>& a, const arma::uword& k) {
  const arma::uword T = t.n_elem;
  if (k == 0) return {-inf, t[0], -inf, a[0]};
  const double below = k >= 2 ? a[k - 2] : a[0];
  if (k == T) return {t[T - 1], inf, std::min(below, t[T - 1]), inf};
  const double above = k + 1 <= T - 1 ? a[k + 1] : a[T - 1];
  return {t[k - 1], t[k], std::min(below, t[k - 1]), std::max(above, t[k])};
}

/// log P(region) under N(mu, sd^2).
double log_region(const bounds& b, const double& mu, const double& sd) {
  if (b.from == -inf) return detail::log_phi((b.to - mu) / sd);
  if (b.to == inf) return detail::log_phi((mu - b.from) / sd);
  return detail::log_mass((b.from - mu) / sd, (b.to - mu) / sd);
}

}  // namespace

template <class Core>
arma::Col<double> OrdinalCore<Core>::dependants_ll(const arma::Mat<double>& data) const {
  const int level = static_cast<int>(this->own_level);
  const estimator::likelihood* list = this->data_likelihood;
  arma::Col<double> ll = list != nullptr ? list->logLiklihood(data, level)
                                         : this->estimator->logLiklihood(data, level);
  if (ll.n_elem != latent_values.n_elem) {
    throw error_debug("The likelihood of the latent responses gives " +
                      std::to_string(ll.n_elem) + " values for " +
                      std::to_string(latent_values.n_elem) + " units.");
  }
  return ll;
}

// With one residual variance the model's own density of y* comes in through
// the likelihood it is judged by, evaluated with the proposals in
// `latent_values`. With unit variances it is weighed here, around `eta`
// (which carries a block's conditional part), and the likelihood is
// evaluated with y* as it was, so that its own term, if any, cancels.

template <class Core>
void OrdinalCore<Core>::drawLatentMH_Cmp(arma::Mat<double>& data, const arma::Col<double>& eta) {
  const arma::uword n = latent_values.n_elem;
  const arma::uword T = thresholds.n_elem;
  const arma::Col<double>& a = threshold_stats.cumulative.mean;
  if (a.n_elem != T) {
    throw error_debug("The averaged thresholds number " + std::to_string(a.n_elem) + " for " +
                      std::to_string(T) + " thresholds.");
  }
  const arma::Col<double>* v = unit_variances_of(data);
  if (v != nullptr && (v->n_elem != n || eta.n_elem != n)) {
    throw error_debug("The latent draw has " + std::to_string(v->n_elem) + " variances and " +
                      std::to_string(eta.n_elem) + " means for " + std::to_string(n) + " units.");
  }
  // sqrt(residVar) times the latent record's multiplier; with unit variances
  // the multiplier times the root of their mean.
  const double sd = v != nullptr
                        ? latent_tune.multiplier * std::sqrt(n == 0 ? 0.0 : arma::mean(*v))
                        : latent_sd();
  fit(sweep.current, n);
  fit(sweep.proposed, n);
  sweep.current = latent_values;
  sweep.proposed = latent_values;
  Random& rng = *this->rng;

  // Proposals: the first category, the last, then the middle ones upwards.
  const auto propose = [&](const arma::uword& k) {
    const bounds b = region(thresholds, a, k);
    for (const arma::uword i : category_rows[k]) {
      double x = sweep.current[i];
      if (b.from == -inf) {
        rng.trNormT(x, b.to, sd, true);
      } else if (b.to == inf) {
        rng.trNormT(x, b.from, sd, false);
      } else {
        rng.trNormM(x, b.from, b.to, sd);
      }
      sweep.proposed[i] = x;
    }
  };
  propose(0);
  propose(T);
  for (arma::uword k = 1; k < T; ++k) propose(k);

  // The log-likelihood with the proposals published.
  const arma::Col<double> before = dependants_ll(data);
  latent_values = sweep.proposed;
  arma::Col<double> after;
  try {
    publish_latent(data);
    if (v != nullptr) latent_values = sweep.current;
    after = dependants_ll(data);
  } catch (...) {
    latent_values = sweep.current;
    publish_latent(data);
    throw;
  }
  latent_values = sweep.current;

  std::uint64_t accepted = 0, tried = 0;
  for (arma::uword k = 0; k <= T; ++k) {
    const bounds b = region(thresholds, a, k);
    for (const arma::uword i : category_rows[k]) {
      const double u = std::log(rng.runif());
      const double y = sweep.current[i];
      const double x = sweep.proposed[i];
      ++tried;
      if (!b.inside(x)) continue;
      // A value outside its interval has no density: any proposal inside
      // replaces it. The threshold move carries every value along, so only
      // a state set from outside can reach this.
      bool take = !b.inside(y);
      if (!take) {
        double d = (after[i] - before[i]) + log_region(b, y, sd) - log_region(b, x, sd);
        if (v != nullptr) d += own_log_ratio(x - eta[i], y - eta[i], (*v)[i]);
        take = u <= d;
      }
      if (take) {
        latent_values[i] = x;
        ++accepted;
      }
    }
  }
  latent_tune.accepted += accepted;
  latent_tune.total += tried;
  publish_latent(data);
}

// The joint move of the intercept, the thresholds and every y*: each step
// carries y* into its proposed interval under its proposed mean, and the
// map's Jacobian with the model's own densities of y* leaves the target the
// Langevin move climbs (y* integrated out); the readers judge the carried
// values. The map keeps each value's probability position within its
// interval, so a state's values are those carried straight from the move's
// start, whichever steps led there. The likelihood is evaluated with y* as
// it was in `latent_values` and the carried values in the data, so the
// model's own term, if any, cancels; the categories of the missing units do
// not change.
template <class Core>
bool OrdinalCore<Core>::carry_thresholds(arma::Mat<double>& data, threshold_move::Units& units,
                                         arma::Col<double>& eta) {
  const arma::uword n = latent_values.n_elem;
  fit(sweep.current, n);
  fit(sweep.proposed, n);
  sweep.current = latent_values;  // y* at the move's start

  class readers final : public threshold_move::Reader {
   public:
    readers(OrdinalCore& model, arma::Mat<double>& data, const threshold_move::Units& units)
        : model_(model), data_(data), units_(units) {}
    double log_likelihood(const arma::Col<double>& thresholds, const double& shift) override {
      const arma::Col<double>& from = model_.sweep.from;
      bool start = shift == 0.0 && thresholds.n_elem == from.n_elem;
      for (arma::uword k = 0; start && k < from.n_elem; ++k) start = thresholds[k] == from[k];
      if (start) {
        model_.publish_latent(data_, model_.sweep.current);
      } else {
        arma::Col<double>& carried = model_.sweep.proposed;
        std::copy(model_.sweep.current.begin(), model_.sweep.current.end(), carried.begin());
        threshold_move::carry(from, 0.0, thresholds, shift, units_, carried);
        model_.publish_latent(data_, carried);
      }
      const arma::Col<double> ll = model_.dependants_ll(data_);
      double sum = 0.0;
      for (const double v : ll) sum += v;
      return sum;
    }

   private:
    OrdinalCore& model_;
    arma::Mat<double>& data_;
    const threshold_move::Units& units_;
  };

  readers judge(*this, data, units);
  units.reader = &judge;
  bool accepted = false;
  try {
    accepted = langevin_thresholds(units, &eta, &latent_values);
  } catch (...) {
    units.reader = nullptr;
    latent_values = sweep.current;
    publish_latent(data);
    throw;
  }
  units.reader = nullptr;
  publish_latent(data);
  return accepted;
}

template <class Core>
void OrdinalCore<Core>::drawLatentMH_Mis(arma::Mat<double>& data, const arma::Col<double>& eta) {
  const auto& missing_rows = this->missing_rows;
  if (!this->impute || missing_rows.is_empty()) return;
  const arma::uword k = missing_rows.n_elem;
  const arma::Col<double>* v = unit_variances_of(data);
  if (v != nullptr && (v->n_elem != latent_values.n_elem || eta.n_elem != latent_values.n_elem)) {
    throw error_debug("The latent draw has " + std::to_string(v->n_elem) + " variances and " +
                      std::to_string(eta.n_elem) + " means for " +
                      std::to_string(latent_values.n_elem) + " units.");
  }
  fit(sweep.kept, k);
  fit(sweep.values, k);
  const double step = this->impute_tune.multiplier *
                      std::sqrt(v != nullptr ? arma::mean(*v) : this->RegressionCore::residVar());
  Random& rng = *this->rng;
  for (arma::uword i = 0; i < k; ++i) {
    sweep.kept[i] = latent_values[missing_rows[i]];
    sweep.values[i] = sweep.kept[i] + step * rng.rnorm();
  }

  // The candidate: the proposals' categories at the missing units only, their
  // latent values, and the covariate model's copies; all put back afterwards.
  const arma::Col<double> before = dependants_ll(data);
  arma::Col<double> after;
  const auto put_back = [&]() {
    for (arma::uword i = 0; i < k; ++i) latent_values[missing_rows[i]] = sweep.kept[i];
  };
  this->save_overlay(data);
  try {
    for (arma::uword i = 0; i < k; ++i) latent_values[missing_rows[i]] = sweep.values[i];
    write_missing_categories(data);
    publish_latent(data);
    if (this->centering_link != nullptr) this->centering_link->update(latent_values, data);
    if (v != nullptr) put_back();
    after = dependants_ll(data);
  } catch (...) {
    put_back();
    this->restore_overlay(data);
    publish_latent(data);
    throw;
  }
  put_back();
  this->restore_overlay(data);

  std::uint64_t accepted = 0;
  for (arma::uword i = 0; i < k; ++i) {
    const arma::uword u = missing_rows[i];
    double ratio = after[u] - before[u];
    if (v != nullptr) ratio += own_log_ratio(sweep.values[i] - eta[u], sweep.kept[i] - eta[u], (*v)[u]);
    if (std::log(rng.runif()) <= ratio) {
      latent_values[u] = sweep.values[i];
      ++accepted;
    }
  }
  this->impute_tune.accepted += accepted;
  this->impute_tune.total += k;
  publish_latent(data);
}

#define VELTO_ORDINAL_METROPOLIS(Core)                                                            \
  template arma::Col<double> OrdinalCore<Core>::dependants_ll(const arma::Mat<double>&) const;    \
  template void OrdinalCore<Core>::drawLatentMH_Cmp(arma::Mat<double>&, const arma::Col<double>&); \
  template void OrdinalCore<Core>::drawLatentMH_Mis(arma::Mat<double>&, const arma::Col<double>&); \
  template bool OrdinalCore<Core>::carry_thresholds(arma::Mat<double>&, threshold_move::Units&,    \
                                                    arma::Col<double>&);
VELTO_ORDINAL_METROPOLIS(WeightedCore)
VELTO_ORDINAL_METROPOLIS(NormalScale)
#undef VELTO_ORDINAL_METROPOLIS

}  // namespace sem
}  // namespace velto
