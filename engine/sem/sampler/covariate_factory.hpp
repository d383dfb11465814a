#ifndef VELTO_SEM_SAMPLER_COVARIATE_FACTORY_HPP
#define VELTO_SEM_SAMPLER_COVARIATE_FACTORY_HPP

#include <armadillo>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/random.hpp"
#include "sem/framework/cluster.hpp"
#include "sem/framework/variable.hpp"

namespace velto {
namespace sem {

/// The arguments every covariate-model class is built from, in the order of
/// its constructor. The pointers lead into the sampler's level tables and
/// stay valid while the sampler lives.
struct covariate_arguments {
  /// One row per unit of the variable's own level, one column per own
  /// covariate column; starting values at the missing units.
  arma::Mat<double> values;
  /// Rows of `values` to impute; empty for an outcome of the covariate side.
  arma::Col<arma::uword> missing;
  /// The variable's own covariate columns.
  arma::Col<arma::uword> columns;
  /// Per level from the own level up: the predictors' covariate columns.
  std::vector<arma::Col<arma::uword>> predictors;
  std::shared_ptr<Random> rng;
  /// Per kept level from the own level up to the one below the top: the
  /// number of clusters of the next level, each unit's cluster there and the
  /// units grouped by those clusters.
  std::vector<unsigned*> cluster_counts;
  std::vector<arma::Col<arma::uword>*> parent_index;
  std::vector<estimator::cluster::selector*> unit_selectors;
  /// Number of levels of the analysis.
  const unsigned* levels = nullptr;
  /// 0 continuous or latent, 1 ordinal, own data column + 3 nominal.
  int kind = 0;
  /// The variable's data columns.
  arma::Col<arma::uword> data_columns;
  /// Per kept level from the own level up: every data row's cluster there
  /// (empty column at the data-row level).
  std::vector<arma::Col<arma::uword>*> row_cluster;
  /// Per level from the own level up: no part at that level.
  std::vector<bool> no_variance;
  int covariate_prior = 0;
  /// Within mean square, then one variance component per level above.
  std::vector<double> variance_record;
  /// The variable's name, for the user's messages; no constructor argument.
  std::string name;
};

/// Builds the covariate model of one variable, choosing its class by the
/// kind code (`OneVar` for kind 0, `OneVarOrdinal` for kind 1,
/// `OneVarNominal` from kind 3), after refusing levels too small for the
/// variance prior (`checkPriorUnits`). Any other kind is an internal fault.
std::unique_ptr<Variable> makeCovariateModel(const covariate_arguments& args);

/// The factory the sampler calls. It holds `makeCovariateModel` unless a
/// test has installed another; it is read on the main thread while chains
/// are set up and never changed while a chain runs.
using covariate_factory = std::function<std::unique_ptr<Variable>(const covariate_arguments&)>;
covariate_factory& covariateFactory();

}  // namespace sem
}  // namespace velto

#endif
