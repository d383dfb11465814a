#ifndef VELTO_SEM_MODELS_COVARIATE_STEPS_HPP
#define VELTO_SEM_MODELS_COVARIATE_STEPS_HPP

#include <armadillo>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "sem/framework/cluster.hpp"
#include "sem/framework/variable.hpp"
#include "sem/models/covariate/component.hpp"

namespace velto {
namespace sem {

/// The pieces the covariate models share: argument checks of their
/// construction (all three), and the steps of the continuous and ordinal
/// models that work on the latent scale of their components alike. Notation
/// of `OneVar`. `model` names the model in the texts of the checks.
namespace covariate_steps {

using components_list = std::vector<std::unique_ptr<Component>>;

constexpr const char* covariate_model = "covariate model";
constexpr const char* nominal_model = "nominal covariate model";

/// The own level: the levels of the run less the levels the variable spans.
unsigned own_level_of(const std::vector<arma::Col<arma::uword>>& predictors,
                      const unsigned& levels, const char* model = covariate_model);
/// Components from the own level up to the first level without variability.
std::size_t parts_of(const std::vector<bool>& no_variance, const std::size_t& spanned,
                     const char* model = covariate_model);

template <class T>
void check_links(const std::vector<T*>& links, const std::size_t& needed, const char* what,
                 const char* model = covariate_model) {
  if (links.size() < needed)
    throw error_debug(std::string("A ") + model + " has " + std::to_string(links.size()) + " " +
                      what + " for " + std::to_string(needed) + " levels.");
  for (std::size_t j = 0; j < needed; ++j)
    if (links[j] == nullptr)
      throw error_debug(std::string("A ") + model + "'s " + what + " entry " +
                        std::to_string(j) + " is null.");
}

/// Per cluster, the column means of its units' rows.
arma::Mat<double> cluster_means(const arma::Mat<double>& values,
                                const estimator::cluster::selector& units, const unsigned& count,
                                const char* model = covariate_model);
/// Entry j: the number of units of component j in every cluster one up.
std::vector<arma::Col<double>> cluster_sizes_of(
    const std::vector<estimator::cluster::selector*>& selectors, const std::size_t& J);

/// The unit of component j of every data row; null when the units are the
/// data rows (component 0 at level 0).
const arma::uword* units_of_rows(const unsigned& own_level,
                                 const std::vector<arma::Col<arma::uword>*>& row_index,
                                 const unsigned& j);
/// Values per unit of component j, one row per data row.
arma::Mat<double> expanded(const arma::Mat<double>& values, const unsigned& own_level,
                           const std::vector<arma::Col<arma::uword>*>& row_index,
                           const unsigned& j);

double log_normal(const double& x, const double& mean, const double& variance);

/// Row i of X times the coefficient column.
inline double fitted(const arma::Mat<double>& X, const arma::Mat<double>& gamma,
                     const arma::uword& i) {
  double s = 0.0;
  for (arma::uword a = 0; a < X.n_cols; ++a) s += X(i, a) * gamma(a, 0);
  return s;
}

void check_design(const arma::Mat<double>& X, const Component& part, const char* which,
                  const char* model = covariate_model);
void check_likelihood(const arma::Col<double>& ll, const arma::uword& units);
/// `needed` counts levels (`per` " levels") or, for the nominal model, columns
/// (`per` empty).
void check_mean_columns(const Variable::index_column& columns, const arma::uword& needed,
                        const char* model = covariate_model, const char* per = " levels");

/// gamma' (X'X / n) gamma: the variance the level's predictors explain.
double explained_variance(const arma::Mat<double>& X, const arma::Mat<double>& gamma);

/// The conditional normal of every cluster value of component l (l >= 1)
/// given the level below and the value above: per cluster the summed
/// residuals of the units below into `sums`, the mean and variance into
/// `mean` and `variance`.
void level_conditional(const components_list& components, const unsigned& l,
                       const estimator::cluster::selector& units, const arma::Col<double>& sizes,
                       const arma::Col<arma::uword>* parent_above, const double& grand_mean,
                       const arma::Mat<double>& Y, const arma::Mat<double>& X,
                       arma::Col<double>& sums, arma::Col<double>& mean,
                       arma::Col<double>& variance);

/// The coefficient step of component l: its offset is the value of each
/// unit's cluster one level up, or the grand mean for the highest.
void draw_coefficients(const components_list& components, const unsigned& l,
                       const std::vector<arma::Col<arma::uword>*>& parent_index,
                       const double& grand_mean, arma::Mat<double>& offset,
                       const arma::Mat<double>& X);

/// Scores of component l less the value of each unit's cluster one up, or
/// less the grand mean for the highest. `error_debug` "Deviation does not
/// exist" beyond the components.
arma::Mat<double> deviation(const components_list& components, const unsigned& l,
                            const std::vector<arma::Col<arma::uword>*>& parent_index,
                            const double& grand_mean);

}  // namespace covariate_steps
}  // namespace sem
}  // namespace velto

#endif
