#ifndef VELTO_SEM_FRAMEWORK_LIKELIHOOD_HPP
#define VELTO_SEM_FRAMEWORK_LIKELIHOOD_HPP

#include <armadillo>

#include <functional>
#include <vector>

namespace velto {
namespace sem {
namespace estimator {

class Outcome;

/// One log-likelihood term: (data, level) to one value per data row (level 0)
/// or per cluster of the level.
using likelihood_function =
    std::function<arma::Col<double>(const arma::Mat<double>&, const int&)>;

/// The log-likelihood terms of the models that depend on one quantity, handed
/// to the model that draws it.
class likelihood : public std::vector<likelihood_function> {
 public:
  using std::vector<likelihood_function>::vector;

  /// The element-wise sum of every term's column, in list order; empty for an
  /// empty list. `error_debug` when the terms' lengths differ.
  arma::Col<double> logLiklihood(const arma::Mat<double>& data, const int& level) const;
};

/// A model set whose log-likelihood at the data rows can be had at a few
/// rows alone, into the caller's buffer: a sampler that moves some rows at a
/// time re-evaluates only those, and allocates nothing.
class row_likelihood {
 public:
  virtual ~row_likelihood() = default;
  /// The values of the set's `logLiklihood`(data, 0) at data rows
  /// rows[0 .. m), into out[0 .. m). False, with nothing written, when some
  /// model's value at a row reads more than that row.
  virtual bool logLiklihood_at(const arma::Mat<double>& data, const arma::uword* rows,
                               const arma::uword& m, double* out) const = 0;
  /// The models whose values at a data row, added to 0 in this order, are
  /// the set's value there, into `models` (its storage kept); false where
  /// the set does not say, so a sampler takes `logLiklihood_at`.
  virtual bool row_models(std::vector<const Outcome*>& models) const {
    models.clear();
    return false;
  }
};

}  // namespace estimator
}  // namespace sem
}  // namespace velto

#endif
