#ifndef VELTO_TESTS_SEM_MODELS_DENSE_MARGINAL_HPP
#define VELTO_TESTS_SEM_MODELS_DENSE_MARGINAL_HPP

// The marginal likelihood of a regression model computed the long way, from
// the dense covariance of each top cluster's rows.

#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>

#include "sem/models/core/regression_core.hpp"

namespace velto {
namespace sem_test {

/// log 2 pi.
const double dense_log_2pi = std::log(2.0 * arma::datum::pi);

/// The marginal log density of every top cluster from the dense covariance
/// V = sigma^2 I + sum_l Z_l S_l Z_l', level l's term kept only between rows
/// of the same level-l cluster. `rows` are the model's units; the designs are
/// the model's random-effect columns and the mean X beta plus the own-level
/// phantom part; each level's covariance is the one `Sigma_s` gives. `y` is
/// the regressed outcome of the units (the latent values of an ordinal model).
inline arma::Col<double> dense_marginal(const sem::RegressionCore& m, const arma::Mat<double>& rows,
                                        const arma::Col<double>& y) {
  const unsigned L = m.n_levels;
  arma::Col<double> e = y - rows.cols(m.predictor_columns) * m.beta;
  if (!m.phantom_columns.empty() && !m.phantom_columns[0].empty())
    e -= rows.cols(m.phantom_columns[0]) * m.phantom_loadings;
  const arma::Col<arma::uword>& top = *m.clusters.parents[L - 1];
  const arma::uword K = *m.clusters.counts[L - 1];
  arma::Col<double> out(K);
  for (arma::uword c = 0; c < K; ++c) {
    const arma::uvec idx = arma::find(top == c);
    arma::Mat<double> V = m.residVar() * arma::eye(idx.n_elem, idx.n_elem);
    for (unsigned l = 0; l < L; ++l) {
      if (m.level_columns[l].is_empty()) continue;
      const arma::Mat<double> Z = rows.submat(idx, arma::uvec(m.level_columns[l]));
      const arma::Mat<double> ZSZ = Z * m.Sigma_s(static_cast<int>(l)) * Z.t();
      const arma::Col<arma::uword>& cl = *m.clusters.parents[l];
      for (arma::uword a = 0; a < idx.n_elem; ++a)
        for (arma::uword b = 0; b < idx.n_elem; ++b)
          if (cl[idx[a]] == cl[idx[b]]) V(a, b) += ZSZ(a, b);
    }
    const arma::Col<double> ec = e.elem(idx);
    out[c] = -0.5 * (static_cast<double>(idx.n_elem) * dense_log_2pi + arma::log_det_sympd(V) +
                     arma::as_scalar(ec.t() * arma::solve(V, ec)));
  }
  return out;
}

/// The same over the outcome column of the rows.
inline arma::Col<double> dense_marginal(const sem::RegressionCore& m, const arma::Mat<double>& rows) {
  return dense_marginal(m, rows, rows.col(m.outcome_columns[0]));
}

inline void expect_relative(const arma::Col<double>& got, const arma::Col<double>& want) {
  ASSERT_EQ(got.n_elem, want.n_elem);
  for (arma::uword i = 0; i < want.n_elem; ++i)
    EXPECT_NEAR(got[i], want[i], 1e-9 * std::abs(want[i])) << "cluster " << i;
}

}  // namespace sem_test
}  // namespace velto

#endif
