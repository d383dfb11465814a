#ifndef VELTO_RESULTS_WALD_TEST_HPP
#define VELTO_RESULTS_WALD_TEST_HPP

#include <armadillo>

#include <cstdio>
#include <vector>

#include "model/constraint.hpp"
#include "model/waldtest.hpp"
#include "results/summary.hpp"

namespace velto {
namespace sem {

/// One Wald test on the posterior draws: the chi-square of the contrasts'
/// posterior means against their posterior covariance, with one degree of
/// freedom per contrast.
class WaldTest {
 public:
  /// Number of contrasts; 0 for a test without contrasts.
  int df = 0;
  /// The chi-square; negative (-999) while not computed.
  double statistic = -999.0;
  /// False when the contrasts are linearly dependent.
  bool orthogonal = true;

  /// Evaluates `test` on `draws` (one row per parameter of the chain's
  /// parameter vector, one column per stored iteration of all chains).
  WaldTest(const model::waldtest& test, const arma::Mat<double>& draws);
  /// The same for contrast rows given directly. `error_debug` for a term that
  /// names a row at or past the row count of `draws`.
  WaldTest(const std::vector<model::contrast>& contrasts, const arma::Mat<double>& draws);

  /// True when the statistic was computed.
  bool computed() const { return statistic >= 0.0; }
  /// Upper tail of the chi-square with `df` degrees of freedom at the
  /// statistic; NaN when there is no contrast or no statistic.
  double probability() const;

  /// The result block of the report.
  void print(std::FILE* out) const;

  /// One row per test: test number (from 1), df, statistic (-999 when not
  /// computed) and probability (NaN when not computed), all on the draws of
  /// every chain of `draws` taken together.
  static arma::Mat<double> results(const std::vector<model::waldtest>& tests,
                                   const Summary& draws);

 private:
  /// The test on the chains' draws side by side, without joining them: only
  /// the contrasts' own draws are formed.
  WaldTest(const std::vector<model::contrast>& contrasts,
           const std::vector<const arma::Mat<double>*>& chains);
};

}  // namespace sem
}  // namespace velto

#endif
