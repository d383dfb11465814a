/*
 * Draws new latent values for the levels above the data, for the missing units of the own level
 * and for the grand mean, as steps of a Markov chain. Imputation and the grand mean are drawn
 * directly from a normal distribution when no outcome model is passed; the other steps are
 * Metropolis steps. With outcome models, a step writes the proposal's columns into `proposal_data`
 * and compares its likelihood with that of `data`, so `data` must match the current state. Steps
 * share member buffers and the generator, so two steps on one object must not overlap.
 */
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/error.hpp"
#include "sem/models/covariate/covariate_steps.hpp"
#include "sem/models/covariate/nom_component.hpp"
#include "sem/models/covariate/one_var_nominal.hpp"

namespace velto {
namespace sem {

using uword = arma::uword;
using covariate_steps::check_likelihood;
using covariate_steps::nominal_model;

namespace {

constexpr double log_two_pi = 1.8378770664093454836;

// Upper Cholesky factor R (R'R = S) of a small covariance, with the log
// density of N(0, S) at a row: the step's fixed pieces, no heap once sized.
class normal_density {
 public:
  // Builds R column by column from the upper triangle of S; the lower triangle is not read.
  // `log_det` sums 2 log R(j, j), which is the log determinant of S.
  explicit normal_density(const arma::Mat<double>& S) : R(S.n_rows, S.n_cols) {
    const uword q = S.n_rows;
    R.zeros();
    log_det = 0.0;
    for (uword j = 0; j < q; ++j) {
      for (uword i = 0; i <= j; ++i) {
        double s = S(i, j);
        for (uword k = 0; k < i; ++k) s -= R(k, i) * R(k, j);
        if (i == j) {
          // The negated test also catches a pivot that is not a number, which `s <= 0.0` would let
          // through.
          if (!(s > 0.0)) throw std::runtime_error("chol(): decomposition failed");
          R(j, j) = std::sqrt(s);
          log_det += 2.0 * std::log(R(j, j));
        } else {
          R(i, j) = s / R(i, i);
        }
      }
    }
    y.set_size(q);
  }

  /// Log density at the row r (q values, `stride` apart).
  double operator()(const double* r, const uword& stride) {
    // Solves R'y = r by forward substitution, so the sum of the squared y is r S^-1 r' without
    // forming an inverse. The solution goes into the member `y`, so one object cannot serve two
    // evaluations at once.
    const uword q = R.n_rows;
    double quad = 0.0;
    for (uword i = 0; i < q; ++i) {
      double s = r[i * stride];
      for (uword k = 0; k < i; ++k) s -= R(k, i) * y[k];
      y[i] = s / R(i, i);
      quad += y[i] * y[i];
    }
    // With q = 1, S = 4 and r = 2: R = 2, y = 1, `log_det` = log 4 = 1.386, and the result is -0.5
    // (1.838 + 1.386 + 1) = -2.112.
    return -0.5 * (static_cast<double>(q) * log_two_pi + log_det + quad);
  }

  /// Row i of A becomes row i of A times R, for every row (A holds standard
  /// normal draws), scaled by m.
  void correlate(arma::Mat<double>& A, const double& m) const {
    const uword q = R.n_rows;
    for (uword i = 0; i < A.n_rows; ++i) {
      // Columns run from last to first because column j of the result needs only the draws in
      // columns 0 to j; going upwards would overwrite draws that are still needed. The rows get
      // covariance m^2 S.
      for (uword j = q; j-- > 0;) {
        double s = 0.0;
        for (uword k = 0; k <= j; ++k) s += A(i, k) * R(k, j);
        A(i, j) = m * s;
      }
    }
  }

  // Public because the direct grand-mean draw multiplies its normal row by the factor itself.
  arma::Mat<double> R;

 private:
  double log_det = 0.0;
  arma::Col<double> y;
};

void fill_normal(arma::Mat<double>& A, Random& rng) {
  for (double& z : A) z = rng.rnorm();
}

void check_design(const arma::Mat<double>& X, const Component& part, const char* which) {
  covariate_steps::check_design(X, part, which, nominal_model);
}

// The nominal model counts its cluster-mean columns, q per level.
void check_mean_columns(const Variable::index_column& columns, const uword& needed) {
  covariate_steps::check_mean_columns(columns, needed, nominal_model, "");
}

// out = X beta (zeros without design columns).
void fitted_into(const arma::Mat<double>& X, const arma::Mat<double>& beta, arma::Mat<double>& out) {
  // Without design columns `out` keeps the size it has, so the caller must have sized it to units
  // x q beforehand.
  if (X.n_cols == 0) {
    out.zeros();
    return;
  }
  out = X * beta;
}

}  // namespace

// Must run after a change of scores or coefficients that the level's covariance should reflect.
// The explained part is the mean cross product of the fitted values, not centred at their mean:
// Sigma = 1 with fitted values 1 and -1 gives W = 1 + 2 / 2 = 2.
void OneVarNominal::refreshCovariance(const unsigned& l, const arma::Mat<double>& X) {
  if (centring() == lm::noc && means_kind <= 1) return;
  arma::Mat<double>& W = level_covariances.at(l);
  W = *sigmas[l];
  if (X.n_cols == 0 || X.n_rows == 0) return;
  arma::Mat<double>& f = work[l].fitted;
  fitted_into(X, components[l]->coefficients, f);
  W += (f.t() * f) / static_cast<double>(X.n_rows);
}

// Y is the design of level l and X that of the level below, so l must be at least 1. The ratio of
// a unit has two parts: how well its value explains the units below it, and how well it fits its
// own mean. The proposal is a symmetric random walk around the current scores, so no proposal
// density enters.
void OneVarNominal::levelProposal(const unsigned& l, const arma::Mat<double>& Y,
                                  const arma::Mat<double>& X) {
  const Component& below = *components[l - 1];
  const Component& here = *components[l];
  check_design(Y, here, "level");
  check_design(X, below, "lower level");
  level_work& w = work[l];
  level_work& wb = work[l - 1];
  const uword k = q();

  fitted_into(X, below.coefficients, wb.fitted);
  fitted_into(Y, here.coefficients, w.fitted);
  aboveOf(l, w.above);

  normal_density here_density(*sigmas[l]);
  normal_density below_density(*sigmas[l - 1]);
  fill_normal(w.proposal, *rng);
  here_density.correlate(w.proposal, tune_records[l].multiplier);
  w.proposal += here.scores;

  // Residuals of the units below, summed into their clusters.
  w.ratio.zeros();
  // A unit's value is the mean of the units below it, apart from their own fitted part. With q =
  // 1, variance 1, base 1.0, current value 0.5 and proposal 0.8, the residuals are 0.5 and 0.2,
  // and this unit adds -0.02 + 0.125 = 0.105 to its cluster.
  const arma::Col<uword>& parent = *parent_index[l - 1];
  double* rc = residual_current.memptr();
  double* rp = residual_proposal.memptr();
  for (uword i = 0; i < below.scores.n_rows; ++i) {
    const uword c = parent[i];
    for (uword j = 0; j < k; ++j) {
      const double base = below.scores(i, j) - wb.fitted(i, j);
      rc[j] = base - here.scores(c, j);
      rp[j] = base - w.proposal(c, j);
    }
    w.ratio[c] += below_density(rp, 1) - below_density(rc, 1);
  }
  // The second part is added to the sums above, so a cluster without units below is judged by its
  // own mean alone.
  for (uword u = 0; u < here.scores.n_rows; ++u) {
    for (uword j = 0; j < k; ++j) {
      const double mean = w.fitted(u, j) + w.above(u, j);
      rc[j] = here.scores(u, j) - mean;
      rp[j] = w.proposal(u, j) - mean;
    }
    w.ratio[u] += here_density(rp, 1) - here_density(rc, 1);
  }
}

// Needs `work[l]` as `levelProposal` left it, with any likelihood terms already added to the
// ratio. Units are decided one by one, which is valid because units of one level are independent
// given the other levels.
void OneVarNominal::levelAccept(const unsigned& l, const arma::Mat<double>& Y) {
  level_work& w = work[l];
  const arma::Mat<double>& current = components[l]->scores;
  std::uint64_t accepted = 0;
  const uword n = current.n_rows;
  for (uword u = 0; u < n; ++u) {
    // A ratio that is not a number fails the comparison: the values stay.
    if (std::log(rng->runif()) <= w.ratio[u]) {
      ++accepted;
    } else {
      // A rejected row gets its current values back, so the whole matrix can be handed to
      // `setScore` afterwards.
      for (uword j = 0; j < current.n_cols; ++j) w.proposal(u, j) = current(u, j);
    }
  }
  tune_records[l].accepted += accepted;
  tune_records[l].total += n;
  components[l]->setScore(w.proposal);
  refreshCovariance(l, Y);
}

void OneVarNominal::drawComponent(const unsigned& l, const arma::Mat<double>& Y,
                                  const arma::Mat<double>& X) {
  if (l == 0) throw error_debug("l is less than 1");
  if (l >= components.size()) return;
  levelProposal(l, Y, X);
  levelAccept(l, Y);
}

// Overwrites whole columns of `proposal_data`, which must already hold a copy of the data. A null
// `unit` means that data row i is unit i; otherwise the value of a unit is repeated on every row
// that belongs to it.
void OneVarNominal::writeColumns(const arma::Mat<double>& values, const unsigned& j,
                                 const arma::Row<double>* centre_row, const index_column& to) {
  const uword rows = proposal_data.n_rows;
  const uword* unit = covariate_steps::units_of_rows(own_level, row_index, j);
  for (uword c = 0; c < to.n_elem; ++c) {
    const double shift = centre_row ? (*centre_row)[c] : 0.0;
    double* out = proposal_data.colptr(to[c]);
    for (uword i = 0; i < rows; ++i) out[i] = values(unit ? unit[i] : i, c) - shift;
  }
}

void OneVarNominal::drawComponent(const Estimator& outcomes, const arma::Mat<double>& data,
                                  const index_column& mean_columns, const unsigned& l,
                                  const arma::Mat<double>& Y, const arma::Mat<double>& X) {
  if (l == 0) throw error_debug("l is less than 1");
  const unsigned J = static_cast<unsigned>(components.size());
  if (l >= J) return;
  const uword k = q();
  const lm means = means_centring();
  const bool writes_means = means == lm::noc || means == lm::cgm || means == lm::cwc;
  // The columns are ordered by level, q for each, so the block of level l ends at entry l q - 1.
  // With q = 2, level 2 uses entries 2 and 3.
  if (writes_means) check_mean_columns(mean_columns, l * k);
  levelProposal(l, Y, X);
  level_work& w = work[l];
  linkInto(w.proposal, static_cast<int>(l), w.probabilities);
  const arma::Mat<double>& P = w.probabilities;

  proposal_data = data;
  const uword rows = proposal_data.n_rows;
  const uword* R_l = row_index[l]->memptr();
  const auto block = [&](const unsigned& level) {
    return mean_columns.subvec((level - 1) * k, level * k - 1);
  };
  // Under this centring the dummy codes enter less their level-1 cluster's probabilities, so a
  // level-1 proposal moves them although the codes themselves stay.
  if (centring() == lm::cwc && l == 1) {
    const uword* R_0 = covariate_steps::units_of_rows(own_level, row_index, 0);
    for (uword c = 0; c < k; ++c) {
      double* out = proposal_data.colptr(data_columns[c]);
      for (uword i = 0; i < rows; ++i)
        out[i] = own->dummy_codes(R_0 ? R_0[i] : i, c) - P(R_l[i], c);
    }
  }
  if (means == lm::noc) {
    writeColumns(P, l, nullptr, block(l));
  } else if (means == lm::cgm) {
    writeColumns(P, l, &centre, block(l));
  } else if (means == lm::cwc) {
    if (l + 1 < J) {
      linkInto(components[l + 1]->scores, static_cast<int>(l + 1), scratch_links);
      const uword* R_up = row_index[l + 1]->memptr();
      const index_column to = block(l);
      for (uword c = 0; c < k; ++c) {
        double* out = proposal_data.colptr(to[c]);
        for (uword i = 0; i < rows; ++i) out[i] = P(R_l[i], c) - scratch_links(R_up[i], c);
      }
    } else {
      // Level 1 is left out because the columns beneath it are the dummy codes, which were rebuilt
      // above; `block(0)` would also wrap around in unsigned arithmetic.
      if (l >= 2) {
        linkInto(components[l - 1]->scores, static_cast<int>(l - 1), scratch_links);
        const uword* R_below = row_index[l - 1]->memptr();
        const index_column to = block(l - 1);
        for (uword c = 0; c < k; ++c) {
          double* out = proposal_data.colptr(to[c]);
          for (uword i = 0; i < rows; ++i) out[i] = scratch_links(R_below[i], c) - P(R_l[i], c);
        }
      }
      writeColumns(P, l, &centre, block(l));
    }
  }

  // Levels of the outcome models are absolute, hence the offset by `own_level`. The likelihood
  // must come back as one value per unit of level l, since it is added to the ratio unit by unit.
  const int level = static_cast<int>(l + own_level);
  const arma::Col<double> ll_current = outcomes.computeLL(data, level);
  check_likelihood(ll_current, P.n_rows);
  const arma::Col<double> ll_proposal = outcomes.computeLL(proposal_data, level);
  check_likelihood(ll_proposal, P.n_rows);
  w.ratio += ll_proposal;
  w.ratio -= ll_current;
  levelAccept(l, Y);
}

// Direct draw from the normal posterior, with no acceptance step and no change to `centre`. With q
// = 1, Sigma = 1, N = 4, prior precision 1, prior mean 0 and `rbar` = 0.5: V = 1 / 5 = 0.2, b = 2,
// and the posterior mean is 0.4.
void OneVarNominal::drawGrandMean(const arma::Mat<double>& X) {
  const unsigned T = static_cast<unsigned>(components.size()) - 1;
  const Component& top = *components[T];
  check_design(X, top, "grand-mean");
  // The number of units comes from the rows of X, so X needs its rows even when it has no columns.
  const double N = static_cast<double>(X.n_rows);
  level_work& w = work[T];
  fitted_into(X, top.coefficients, w.fitted);
  const arma::Mat<double> precision = arma::inv_sympd(*sigmas[T]);
  const arma::Mat<double> V = arma::inv_sympd(mean_prior_precision + N * precision);
  arma::Row<double> rbar(q(), arma::fill::zeros);
  for (uword c = 0; c < q(); ++c)
    for (uword i = 0; i < top.scores.n_rows; ++i) rbar[c] += top.scores(i, c) - w.fitted(i, c);
  rbar /= N;
  const arma::Col<double> b = mean_prior_precision * mean_prior_mean + N * precision * rbar.t();
  arma::Row<double> z(q());
  for (double& v : z) v = rng->rnorm();
  normal_density spread(V);
  grand_mean = (V * b).t() + z * spread.R;
}

void OneVarNominal::drawGrandMean(const Estimator& outcomes, const arma::Mat<double>& X,
                                  const arma::Mat<double>& data, const index_column& mean_columns) {
  const unsigned J = static_cast<unsigned>(components.size());
  const unsigned T = J - 1;
  const Component& top = *components[T];
  check_design(X, top, "grand-mean");
  const uword k = q();
  const lm means = means_centring();
  const bool writes_means = (means == lm::cgm || means == lm::cwc) && J > 1;
  if (writes_means) check_mean_columns(mean_columns, (J - 1) * k);
  const double N = static_cast<double>(X.n_rows);
  const arma::Mat<double>& Sigma = *sigmas[T];
  // V is the posterior covariance of the direct draw, used here only as the shape of the random
  // walk; the tuned multiplier sets its size.
  const arma::Mat<double> V = arma::inv_sympd(mean_prior_precision + N * arma::inv_sympd(Sigma));
  arma::Mat<double> z(1, k);
  fill_normal(z, *rng);
  normal_density spread(V);
  spread.correlate(z, tune_records.back().multiplier);
  const arma::Row<double> proposal = grand_mean + z;

  level_work& w = work[T];
  fitted_into(X, top.coefficients, w.fitted);
  // Centring values that belong to the proposed mean. Every column centred at the grand mean has
  // to be rebuilt with them, or the likelihood would mix the old and the new mean.
  const arma::Row<double> probabilities = gmLink(proposal);

  proposal_data = data;
  if (centring() == lm::cgm) writeColumns(own->dummy_codes, 0, &probabilities, data_columns);
  if (writes_means) {
    // The highest part is centred at the grand mean under either centring;
    // levels without a part have no columns to rebuild.
    for (unsigned u = 1; u < J; ++u) {
      if (means != lm::cgm && u != T) continue;
      linkInto(components[u]->scores, static_cast<int>(u), scratch_links);
      writeColumns(scratch_links, u, &probabilities,
                   mean_columns.subvec((u - 1) * k, u * k - 1));
    }
  }

  normal_density residual(Sigma);
  normal_density prior(mean_prior_cov);
  double a_proposal = 0.0, a_current = 0.0;
  double* rc = residual_current.memptr();
  double* rp = residual_proposal.memptr();
  for (uword i = 0; i < top.scores.n_rows; ++i) {
    for (uword j = 0; j < k; ++j) {
      const double e = top.scores(i, j) - w.fitted(i, j);
      rp[j] = e - proposal[j];
      rc[j] = e - grand_mean[j];
    }
    a_proposal += residual(rp, 1);
    a_current += residual(rc, 1);
  }
  for (uword j = 0; j < k; ++j) {
    rp[j] = proposal[j] - mean_prior_mean[j];
    rc[j] = grand_mean[j] - mean_prior_mean[j];
  }
  // One likelihood value over all the data is used here, since the grand mean is shared by every
  // unit and is accepted or rejected as a whole.
  a_proposal += prior(rp, 1) + outcomes.computeLL(proposal_data);
  a_current += prior(rc, 1) + outcomes.computeLL(data);
  const double u = rng->runif();
  tune_obj& record = tune_records.back();
  ++record.total;
  // A difference that is not a number fails the test and keeps the current mean. `grand_mean` and
  // `centre` change together, because later steps subtract `centre` as the probabilities at the
  // current mean.
  if (a_proposal - a_current >= std::log(u)) {
    grand_mean = proposal;
    centre = probabilities;
    ++record.accepted;
  }
}

// Rows of `missing_mean` follow `missing_units`, while X is indexed by unit. With a cluster value
// of 0.3, one predictor at 2 and a coefficient of 0.25, the mean is 0.8.
void OneVarNominal::imputationMean(const arma::Mat<double>& X) {
  const Component& part = *components[0];
  check_design(X, part, "own-level");
  const bool single = components.size() == 1;
  const uword k = q();
  for (uword i = 0; i < missing_units.n_elem; ++i) {
    const uword unit = missing_units[i];
    for (uword c = 0; c < k; ++c) {
      double m = single ? grand_mean[c] : components[1]->scores((*parent_index[0])[unit], c);
      for (uword a = 0; a < X.n_cols; ++a) m += X(unit, a) * part.coefficients(a, c);
      missing_mean(i, c) = m;
    }
  }
}

void OneVarNominal::drawImputation(const arma::Mat<double>& X) {
  if (!has_missing) return;
  imputationMean(X);
  normal_density own_density(*sigmas[0]);
  fill_normal(missing_values, *rng);
  // Multiplier 1 because these are exact draws from the conditional distribution, not random-walk
  // steps.
  own_density.correlate(missing_values, 1.0);
  missing_values += missing_mean;
  own->setScore(missing_values, missing_units);
}

void OneVarNominal::drawImputation(const Estimator& outcomes, const arma::Mat<double>& data,
                                   const arma::Mat<double>& X) {
  if (!has_missing) {
    // The coefficients may have changed even when nothing is to be imputed, so the covariance is
    // still brought up to date.
    refreshCovariance(0, X);
    return;
  }
  const lm centred = centring();
  covariate_steps::check_imputation_centring(centred, components.size());

  imputationMean(X);
  const uword k = q();
  const uword m_r = missing_units.n_elem;
  const arma::Mat<double>& U0 = own->scores;
  normal_density own_density(*sigmas[0]);
  fill_normal(missing_values, *rng);
  own_density.correlate(missing_values, tune_records[0].multiplier);
  for (uword c = 0; c < k; ++c)
    for (uword i = 0; i < m_r; ++i) missing_values(i, c) += U0(missing_units[i], c);

  // The proposal's dummy codes, centred as the variable enters the outcomes.
  proposed_codes = own->dummy_codes;
  for (uword i = 0; i < m_r; ++i) {
    const uword unit = missing_units[i];
    // The largest latent value picks the category if it is positive; otherwise all codes are zero,
    // the reference category. Latent values (0.4, 1.1) give codes (0, 1) and (-0.2, -0.5) give (0,
    // 0). On a tie the lower column wins.
    uword best = 0;
    for (uword c = 1; c < k; ++c)
      if (missing_values(i, c) > missing_values(i, best)) best = c;
    const bool positive = missing_values(i, best) > 0.0;
    for (uword c = 0; c < k; ++c) proposed_codes(unit, c) = positive && c == best ? 1.0 : 0.0;
  }
  if (centred == lm::cwc) {
    // Observed units are centred too, because `writeColumns` replaces the complete dummy columns.
    linkInto(components[1]->scores, 1, scratch_links);
    const arma::Col<uword>& parent = *parent_index[0];
    for (uword c = 0; c < k; ++c)
      for (uword u = 0; u < proposed_codes.n_rows; ++u)
        proposed_codes(u, c) -= scratch_links(parent[u], c);
  }

  const int level = static_cast<int>(own_level);
  const arma::Col<double> ll_current = outcomes.computeLL(data, level);
  check_likelihood(ll_current, U0.n_rows);
  proposal_data = data;
  writeColumns(proposed_codes, 0, centred == lm::cgm ? &centre : nullptr, data_columns);
  const arma::Col<double> ll_proposal = outcomes.computeLL(proposal_data, level);
  check_likelihood(ll_proposal, U0.n_rows);

  double* rc = residual_current.memptr();
  double* rp = residual_proposal.memptr();
  std::uint64_t accepted = 0;
  for (uword i = 0; i < m_r; ++i) {
    const uword unit = missing_units[i];
    for (uword c = 0; c < k; ++c) {
      rp[c] = missing_values(i, c) - missing_mean(i, c);
      rc[c] = U0(unit, c) - missing_mean(i, c);
    }
    // The likelihoods are indexed by unit and the proposals by position among the missing units.
    // The random walk is symmetric, so only the likelihood and the density around the imputation
    // mean count.
    const double log_ratio = (ll_proposal[unit] + own_density(rp, 1)) -
                             (ll_current[unit] + own_density(rc, 1));
    if (std::log(rng->runif()) <= log_ratio) {
      ++accepted;
    } else {
      // Restoring the current values makes the joint `setScore` below leave rejected units as they
      // were.
      for (uword c = 0; c < k; ++c) missing_values(i, c) = U0(unit, c);
    }
  }
  tune_records[0].accepted += accepted;
  tune_records[0].total += m_r;
  own->setScore(missing_values, missing_units);
  refreshCovariance(0, X);
}

}  // namespace sem
}  // namespace velto
