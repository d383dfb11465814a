#include "results/wald_test.hpp"

#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <exception>
#include <limits>
#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {

namespace {

using uword = arma::uword;

// The contrast matrix R (k x p) and the contrast values d_i = R_i m - v_i.
// Each contrast carries its own value, so fixing a parameter never shifts an
// equality that names it and a second fixing cannot overwrite the first.
void check_terms(const std::vector<model::contrast>& contrasts, const uword p) {
  for (std::size_t i = 0; i < contrasts.size(); ++i) {
    for (const auto& term : contrasts[i].coefficients) {
      if (term.first >= p) {
        throw error_debug("Wald test contrast " + std::to_string(i + 1) + " names parameter " +
                          std::to_string(term.first) + " of " + std::to_string(p) + ".");
      }
    }
  }
}

}  // namespace

WaldTest::WaldTest(const model::waldtest& test, const arma::Mat<double>& draws)
    : WaldTest(test.contrasts(), std::vector<const arma::Mat<double>*>{&draws}) {}

WaldTest::WaldTest(const std::vector<model::contrast>& contrasts, const arma::Mat<double>& draws)
    : WaldTest(contrasts, std::vector<const arma::Mat<double>*>{&draws}) {}

WaldTest::WaldTest(const std::vector<model::contrast>& contrasts,
                   const std::vector<const arma::Mat<double>*>& chains) {
  const uword p = chains.empty() ? 0 : chains.front()->n_rows;
  uword n = 0;
  for (const arma::Mat<double>* chain : chains) {
    if (chain->n_rows != p) throw error_debug("Wald test chains differ in their parameter count.");
    n += chain->n_cols;
  }
  const uword k = contrasts.size();
  check_terms(contrasts, p);
  df = static_cast<int>(k);
  if (k == 0) return;

  arma::Mat<double> R(k, p, arma::fill::zeros);
  for (uword i = 0; i < k; ++i) {
    for (const auto& term : contrasts[i].coefficients) R(i, term.first) = term.second;
  }

  // The draws of the contrasts themselves (k x n), chain after chain: their
  // covariance equals R Sigma R' without the p x p covariance of all
  // parameters.
  arma::Mat<double> C(k, n, arma::fill::zeros);
  uword at = 0;
  for (const arma::Mat<double>* chain : chains) {
    if (chain->n_cols == 0) continue;
    const uword last = at + chain->n_cols - 1;
    for (uword i = 0; i < k; ++i) {
      for (const auto& term : contrasts[i].coefficients)
        C(i, arma::span(at, last)) += term.second * chain->row(term.first);
    }
    at = last + 1;
  }

  try {
    uword q = 0;
    if (!arma::rank(q, R)) return;
    orthogonal = (q == k);

    if (n < 2) return;
    arma::Col<double> d = arma::mean(C, 1);
    for (uword i = 0; i < k; ++i) {
      if (contrasts[i].hasValue) d(i) -= contrasts[i].value;
    }
    const arma::Mat<double> S = arma::cov(C.t());
    // Without no_approx a singular system gets an approximate solution and
    // dependent contrasts would print a statistic.
    arma::Col<double> x;
    if (!arma::solve(x, S, d, arma::solve_opts::no_approx)) return;
    const double value = arma::dot(d, x);
    if (std::isfinite(value)) statistic = value;
  } catch (const std::exception&) {
    // A failed decomposition leaves the statistic unset; print explains it.
  }
}

double WaldTest::probability() const {
  if (df < 1 || !computed()) return std::numeric_limits<double>::quiet_NaN();
  return boost::math::gamma_q(df / 2.0, statistic / 2.0);
}

void WaldTest::print(std::FILE* out) const {
  if (out == nullptr) throw error_debug("No stream to print the Wald test to.");
  if (df > 0 && computed()) {
    std::fprintf(out, "    Wald Statistic (Chi-Square)            %10.3f\n", statistic);
    std::fprintf(out, "    Number of Parameters Tested (df)       %10i\n", df);
    std::fprintf(out, "    Probability                            %10.3f\n\n", probability());
    return;
  }
  if (df == 0) {
    std::fprintf(out, "WARNING: No constraints imposed for this test.\n\n");
  } else if (orthogonal) {
    std::fprintf(out, "WARNING: The Wald Statistic was unable to be computed. This may\n");
    std::fprintf(out, "         indicate convergence issues in the sampler.\n\n");
  } else {
    std::fprintf(out, "WARNING: The Wald Statistic was unable to be computed\n");
    std::fprintf(out, "         because the contrasts are not orthogonal.\n");
    std::fprintf(out, "         Make sure you do not have duplicate constraints.\n\n");
  }
  std::fprintf(out, "    Wald Statistic (Chi-Square)            %10s\n", "***");
  std::fprintf(out, "    Number of Parameters Tested (df)       %10i\n", df);
  std::fprintf(out, "    Probability                            %10s\n\n", "***");
}

arma::Mat<double> WaldTest::results(const std::vector<model::waldtest>& tests,
                                    const Summary& draws) {
  std::vector<const arma::Mat<double>*> chains;
  for (const arma::Mat<double>& chain : draws.chains) chains.push_back(&chain);

  arma::Mat<double> rows(tests.size(), 4);
  for (uword t = 0; t < tests.size(); ++t) {
    const WaldTest test(tests[t].contrasts(), chains);
    rows(t, 0) = static_cast<double>(t + 1);
    rows(t, 1) = test.df;
    rows(t, 2) = test.computed() ? test.statistic : -999.0;
    rows(t, 3) = test.probability();
  }
  return rows;
}

}  // namespace sem
}  // namespace velto
