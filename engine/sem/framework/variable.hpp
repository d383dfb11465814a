#ifndef VELTO_SEM_FRAMEWORK_VARIABLE_HPP
#define VELTO_SEM_FRAMEWORK_VARIABLE_HPP

#include <armadillo>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "sem/framework/compute.hpp"
#include "sem/framework/covariate_link.hpp"
#include "sem/framework/tune_results.hpp"

namespace velto {
namespace sem {

class Estimator;

/// The base of every covariate (predictor) model. Levels are counted from the
/// model's own level: relative level n is n levels above it.
class Variable {
 public:
  using index_column = estimator::index_column;
  /// Hands new values of the variable (one per unit of its level) to the model.
  using score_function = estimator::score_function;
  /// The model's current data.
  using data_function = estimator::data_function;

  bool has_missing;                          ///< imputes missing values
  std::vector<bool> level_skipped;           ///< per relative level: no part there
  std::vector<index_column> level_predictors;  ///< per relative level
  index_column columns;                      ///< own covariate columns
  index_column data_columns;                 ///< the variable's data columns
  std::uint32_t levels_above;                ///< highest relative level
  std::uint32_t own_level;                   ///< 0: the data rows
  bool nominal;
  int kind;                                  ///< 0 continuous, 1 ordinal, 3+ nominal
  int centering_kind = 1;                    ///< rewritten when outcomes are linked
  int means_kind = 1;                        ///< rewritten when outcomes are linked

  Variable(const bool& has_missing, const std::vector<bool>& level_skipped,
           const std::vector<index_column>& level_predictors,
           index_column columns, const index_column& data_columns,
           const unsigned& levels_above, const unsigned& own_level,
           const bool& nominal, const int& kind);

  /// Metropolis draw of the part n levels up, weighing the outcome models'
  /// likelihood; Y holds that level's predictors, X the level below.
  virtual void drawComponent(const Estimator& outcomes,
                             const arma::Mat<double>& data,
                             const index_column& mean_columns,
                             const unsigned& n, const arma::Mat<double>& Y,
                             const arma::Mat<double>& X) = 0;
  /// Gibbs draw of the part n levels up.
  virtual void drawComponent(const unsigned& n, const arma::Mat<double>& Y,
                             const arma::Mat<double>& X) = 0;
  /// Latent values of the own-level part (ordinal and nominal models).
  virtual void drawComponent(const arma::Mat<double>& X) const = 0;
  /// Coefficients and variance of the part n levels up.
  virtual void drawParam(const unsigned& n, const arma::Mat<double>& X) const = 0;
  virtual void drawImputation(const arma::Mat<double>& X) = 0;
  virtual void drawImputation(const Estimator& outcomes,
                              const arma::Mat<double>& data,
                              const arma::Mat<double>& X) = 0;
  virtual void drawGrandMean(const arma::Mat<double>& X) = 0;
  virtual void drawGrandMean(const Estimator& outcomes,
                             const arma::Mat<double>& X,
                             const arma::Mat<double>& data,
                             const index_column& mean_columns) = 0;
  virtual ~Variable();

  virtual unsigned grandMeanLevel() const = 0;
  virtual arma::Mat<double> deviation(const unsigned& n) const = 0;
  virtual bool isDeviation(const unsigned& n) const = 0;
  /// Current values at the data rows, centred as the outcome models read them.
  virtual arma::Mat<double> data() const = 0;
  virtual arma::Mat<double> uncenteredData() const = 0;
  virtual arma::Col<double> params() const = 0;
  virtual unsigned numParams() const = 0;
  virtual unsigned n_estimated() const = 0;
  virtual unsigned numThresh() const = 0;
  virtual void tune(const bool& with_outcomes) = 0;
  virtual tune_results tuneResults() const = 0;
  virtual arma::Mat<double> latentMeans() const = 0;
  virtual arma::Mat<double> getLatent() const = 0;
  /// One pointer per data column to its current standard deviation; null
  /// where the model supplies none.
  virtual std::vector<const double*> sd() const = 0;
  virtual std::vector<const double*> sdLatentMeans() const = 0;
  virtual double getMissingPercent() const = 0;
  virtual score_function setScoreFunction() = 0;
  virtual data_function dataFunction() const = 0;
  virtual void print_debug(std::ostream& os) const = 0;
};

}  // namespace sem
}  // namespace velto

#endif
