#ifndef VELTO_SEM_FRAMEWORK_STARTS_HPP
#define VELTO_SEM_FRAMEWORK_STARTS_HPP

#include <armadillo>

#include <vector>

#include "model/model.hpp"
#include "sem/framework/cluster.hpp"

namespace velto {
namespace sem {
namespace sem {

/// The one rule for starting variances: a list with an entry that is not
/// positive and finite (an ANOVA component can be negative, or NaN over a
/// single cluster) becomes the mean of its finite entries, in every entry.
/// `error_debug` "Starting value produced negative variance." when that mean
/// is not positive or no entry is finite.
void make_positive(std::vector<double>& list);

/// The location and dispersion a count model starts from.
struct count_moments {
  double mean = 1.0;        ///< the mean count, above 0
  double dispersion = 0.01;  ///< alpha of Var(y) = mean + alpha mean^2, above 0
};

/// Moment estimates of the observed counts: the mean (half a count over the
/// records when every count is 0, so that its logarithm is finite) and
/// alpha = (v - mean) / mean^2, v the sample variance; 0.01 when the counts
/// are not overdispersed.
count_moments countMoments(const arma::Col<double>& counts);

/// Starting values of one model from the data, laid out as the model's
/// `addStarts` reads them: the random-effect covariance matrices level by
/// level (lowest cluster level first, each as its lower triangle row by row),
/// the residual variance, the fixed coefficients, the thresholds. Locations
/// that start from the data are moved by `shift` standard errors and
/// variances are multiplied by `scale`; shift 0 and scale 1 give the plain
/// data-based values. `cluster` is the view of the model's own level.
///
/// User errors: an outcome without observed values, an ordinal outcome with
/// one observed category, a missingness indicator that is missing on no row
/// or on every row. `error_debug` "Starting value produced negative
/// variance." when no positive variance can be derived.
arma::Col<double> generateStarts(const Model& model, const arma::Mat<double>& data,
                                 const estimator::cluster& cluster, const double& shift,
                                 const double& scale);

/// The sample variance of the model's outcome over its observed rows, on
/// the scale the model works on (a transformation at its starting value):
/// the variance a variance model starts from and measures its floor against.
/// NaN without observed values.
double observedVariance(const Model& model, const arma::Mat<double>& data);

}  // namespace sem
}  // namespace sem
}  // namespace velto

#endif
