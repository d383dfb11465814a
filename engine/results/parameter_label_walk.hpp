#ifndef VELTO_RESULTS_PARAMETER_LABEL_WALK_HPP
#define VELTO_RESULTS_PARAMETER_LABEL_WALK_HPP

#include <string>
#include <vector>

#include "core/variable.hpp"
#include "core/variable_list.hpp"
#include "model/model.hpp"
#include "model/model_list.hpp"
#include "sem/framework/variable.hpp"
#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace sem {

/// The parameter walk: every element of a chain's parameter vector in the
/// order of the vector, numbered from 1. Outcome models in list order (phantom
/// correlations held back until their block ends, PARAMETER statements and
/// computed terms after every model), then each covariate model. The
/// parameter-label table and the label file are two renderings of this walk,
/// so that both give every parameter the same number.
///
/// A rendering overrides the hooks; `walk` calls them in parameter order and
/// hands each numbered item its number.
class parameter_label_walk {
 public:
  /// Section of a parameter label, named by its first eleven characters.
  enum class section { none, variances, coefficients, thresholds, transformation };
  /// What the standardized estimates of a model are.
  enum class standardized_kind { exponentiated, odds_ratio, standardized, correlations };

  /// The section a label's prefix names; `none` for any other prefix.
  static section prefix_section(const std::string& label);
  /// The label without its section prefix (empty when shorter than the prefix).
  static std::string without_prefix(const std::string& label);
  /// Exponentiated for a count outcome, odds ratios on the logit scale,
  /// standardized coefficients otherwise; correlations for blocks and models
  /// of several outcomes.
  static standardized_kind standardized_of(const Model& model);
  /// A printable name for every data column: position c holds the name of
  /// the variable whose column is c, a nominal variable's dummy columns
  /// their names before shortening. Columns without a variable stay empty.
  static std::vector<std::string> column_names(const VariableList& variables);

  virtual ~parameter_label_walk() = default;

  /// Walks the parameters of `mcmc` for these lists; the outcome part only
  /// when `with_outcomes` is set. Returns the number of parameters walked.
  /// `error_debug` when the covariate models do not match the covariate side
  /// of the list.
  unsigned walk(const Mcmc& mcmc, const VariableList& variables, const ModelList& models,
                bool with_outcomes);

 protected:
  /// One covariate model and what the renderings need to know of it.
  struct covariate {
    const data::variable& variable;
    const Variable& model;
    /// Number of nominal covariate models met before this one.
    unsigned nominal_index;
  };

  // ----- outcome part --------------------------------------------------------
  /// A held-back phantom correlation, printed when its block ends; `first`
  /// marks the first of one batch.
  virtual void correlation(const std::string& label, unsigned number, bool first) = 0;
  /// A PARAMETER statement (`generated` clear) or computed term.
  virtual void extra(const std::string& name, unsigned number, bool generated, bool first) = 0;
  virtual void model_begin(const Model& model, const ModelList& models) = 0;
  /// One category: the dummy-code name of a nominal outcome, null otherwise.
  virtual void category(const Model& model, const std::string* name) = 0;
  virtual void parameter(const std::string& label, unsigned number) = 0;
  /// `first` marks the first standardized estimate of the category.
  virtual void standardized(const std::string& label, unsigned number, standardized_kind kind,
                            bool first) = 0;
  virtual void rsquare(const std::string& label, unsigned number, bool first) = 0;
  virtual void model_end() = 0;

  // ----- covariate part ------------------------------------------------------
  /// Number of categories of a nominal covariate model.
  virtual unsigned categories(const covariate& c) const = 0;
  virtual void covariate_begin(const covariate& c, bool has_outcomes) = 0;
  /// Grand mean of category `category` (0 for a model that is not nominal).
  virtual void grand_mean(const covariate& c, unsigned category, unsigned number) = 0;
  /// Level `level` (counted from 1 at the observation level) begins.
  virtual void level_begin(const covariate& c, unsigned level) = 0;
  /// Coefficient of `predictor` (for category `category` of a nominal model).
  virtual void slope(const covariate& c, unsigned level, unsigned category,
                     const std::string& predictor, unsigned number) = 0;
  /// Residual (co)variance of categories `row` and `col` (row <= col) of a
  /// nominal model.
  virtual void category_variance(const covariate& c, unsigned level, unsigned row, unsigned col,
                                 unsigned number) = 0;
  virtual void residual_variance(const covariate& c, unsigned level, unsigned number) = 0;
  /// Threshold t (from 1); `first` marks the first of the model.
  virtual void threshold(const covariate& c, unsigned t, unsigned number, bool first) = 0;

 private:
  struct queued {
    std::string label;
    unsigned number;
  };

  void outcome_part(const VariableList& variables, const ModelList& models, unsigned& m);
  void one_model(const Model& model, const ModelList& models, unsigned& m);
  void covariate_part(const Mcmc& mcmc, const VariableList& variables, unsigned& m);
  void one_covariate(const Mcmc& mcmc, const covariate& c,
                     const std::vector<std::string>& names, unsigned& m);
  void flush(std::vector<queued>& queue, const VariableList& variables);
};

}  // namespace sem
}  // namespace velto

#endif
