#ifndef VELTO_MODEL_MODEL_HPP
#define VELTO_MODEL_MODEL_HPP

#include "core/variable.hpp"
#include "core/variable_list.hpp"
#include "evaluate/node.hpp"
#include "evaluate/pair.hpp"
#include "model/any_variable.hpp"
#include "model/block.hpp"
#include "model/codes.hpp"
#include "model/combination.hpp"
#include "model/parameter.hpp"
#include "model/parameter_info.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace velto {

namespace evaluate {
class defines;
}

// --- wald ---
namespace model {
class difference;
}
// --- end wald ---

/// One equation of the model list: the regression of an outcome on fixed and
/// random terms, written "outcome ~ fixed terms | random terms". The same record
/// carries PARAMETER statements, phantom correlation models and multivariate
/// residual blocks, which the model list builds. A statement either parses
/// completely or throws; no half-built model survives.
class Model {
 public:
  /// Several outcomes in parentheses form one equation (DEBUG
  /// "allow_multivariate"); otherwise the parentheses hold one expression.
  static bool allow_multivariate;

  std::vector<model::anyVariable> outcomes;  ///< as written; one unless several were allowed
  /// Predictors; the intercept (or the offset that replaces it) first when
  /// `fixedIntercept` is set.
  std::vector<model::anyVariable> fixed;
  std::vector<model::anyVariable> random;    ///< random effects; random intercepts first
  std::vector<model::anyVariable> phantom;   ///< residual-correlation links to other models
  std::vector<model::combinationOfAnyVariable> fixedCompute;   ///< products and other expressions
  std::vector<model::combinationOfAnyVariable> randomCompute;  ///< the same, as random effects
  /// Cluster levels above the outcomes: 0 single-level, 1 or 2 multilevel;
  /// -1 in a model made from one term until the model list sets it.
  std::int32_t levels = 0;
  /// Identifiers of the model's cluster levels (level number below `levels`).
  std::vector<std::shared_ptr<data::variable>> identifiers;
  bool randomIntercept = false;       ///< `random` holds a random intercept
  bool fixedIntercept = false;        ///< `fixed` starts with the intercept or its offset
  bool fixedInterceptGiven = false;   ///< the statement wrote or removed the fixed intercept
  bool randomInterceptGiven = false;  ///< the statement wrote or removed the random intercept
  bool offsetIntercept = false;       ///< "1@x": x with coefficient 1 replaced the intercept
  model::link link = model::link_identity;
  bool linkGiven = false;  ///< the link was written as a word around the outcome
  evaluate::defines* defines = nullptr;  ///< the run's MODEL defines; not owned, may be null
  model::parameter residualVariance;
  std::string blockName = block::predef::none;
  std::uint32_t blockNumber = block::unset_number;

  /// Parses one equation against the run's variables (whose outcome and
  /// covariate roles it marks) and defines. Throws `error` with the text that
  /// names the first problem, `error_debug` for internal failures.
  Model(const std::string& statement, const VariableList& variables, evaluate::defines* defines);
  /// A model holding only a copy of `term` as its outcome; the model list
  /// fills the rest when it opens a multivariate block.
  explicit Model(const model::anyVariable& term);

  /// Switches the outcome model to sampling weights, or refuses the model.
  void setWeights();

  /// Display form of an internal (phantom correlation) name: "a#cor#b" reads
  /// "a <-> b", with "]", "[", "*" and "$" restored from their escapes.
  static std::string correlationParse(const std::string& text);

  /// Kind of model: the data type of the outcomes (0 once one is continuous),
  /// 12 for a scale model, 6 for a missingness model.
  int kind() const;
  /// The outcome part as written: "y", "(y1 y2)", "logit(y)", "log(y)".
  std::string name() const;
  /// The statement as text on one line.
  std::string command() const;
  /// The statement as text, `separator` added each time it passes another
  /// multiple of `width` characters.
  std::string command(std::uint32_t width, const std::string& separator) const;
  /// Coefficients of the fixed terms, then of the fixed computations, one per
  /// data column.
  std::vector<model::parameter> fixedParameters() const;
  /// Random effects at one level number (read as signed), once per outcome term.
  int n_re(unsigned level) const;
  /// Random effects over all cluster levels.
  int n_re() const;

  /// Level of a term: its variable's level number, except that cluster means
  /// and named random effects are at 0, or at -1 when the variable is at the top.
  static std::int32_t termLevel(const model::anyVariable& term);

  // --- queries ---
  // Read-only questions the model list, the samplers and the report ask of
  // one model. Per-level lists have one entry per cluster level above the
  // outcome where not said otherwise; entry k belongs to level number
  // `levels` - 1 - k (the cluster level just above the outcome first).

  /// Data types of the outcomes, one per outcome column.
  std::vector<int> kinds() const;
  /// One name per outcome (per member of a block).
  std::vector<std::string> names() const;
  /// Transformation of the single outcome; `error_debug` for several.
  evaluate::pair pair() const;
  /// Base name of the model's generated variance quantities ("y", "y1.y2").
  std::string var_param_name() const;
  /// An outcome carries this name (ignoring case).
  bool operator==(const std::string& outcome) const;
  /// The model carries this coefficient label or parameter.
  bool operator==(const model::parameter& p) const;
  /// Positions in `fixed` of the terms equal to `term`.
  std::vector<unsigned> fixedIndicators(const model::anyVariable& term) const;
  /// Positions in `fixed` of the terms whose coefficient is `p`.
  std::vector<unsigned> fixedIndicators(const model::parameter& p) const;
  /// Positions in `fixedCompute` of the computations carrying or using `p`.
  std::vector<unsigned> fixedComputeIndicators(const model::parameter& p) const;
  /// No fixed computation both carries and uses `p`.
  bool checkFixedCompute(const model::parameter& p) const;
  /// A random computation carries or uses `p`.
  bool hasRandom(const model::parameter& p) const;
  /// The term enters the fixed part and not the random part.
  bool hasFixedOnly(const model::anyVariable& term) const;
  /// Positions of `fixedParameters` that the model draws itself.
  std::vector<unsigned> drawnBetas(const model::parameter_map& map) const;
  /// The model draws its own residual variance.
  bool isDrawResid(const model::parameter_map& map) const;
  /// Data columns of the outcomes' latent versions, random effects and
  /// missing-data indicators.
  std::vector<unsigned> latentIndicators() const;
  std::vector<unsigned> randomIndicators() const;
  std::vector<unsigned> missingIndicators() const;
  /// 1 where a level has a random intercept, lowest cluster level first.
  std::vector<unsigned> hasRandomIntercept() const;
  /// Sorted names of the terms centred as `how`.
  std::vector<std::string> centeredVariables(data::center how) const;

  /// Data columns of the outcomes (`yind`: the columns the sampler fills;
  /// `rawIndicators`: the raw columns), of the fixed terms, of the random
  /// terms per level and of the phantom terms per level (outcome's own level
  /// first, then up to level number 0).
  std::vector<unsigned> yind() const;
  std::vector<unsigned> rawIndicators() const;
  std::vector<unsigned> xind() const;
  std::vector<std::vector<unsigned>> zind() const;
  std::vector<std::vector<unsigned>> dind() const;
  /// Column sets of the fixed computations, and of the random ones per level.
  std::vector<std::vector<unsigned>> xindInter() const;
  std::vector<std::vector<std::vector<unsigned>>> zindInter() const;
  /// Terms of one kind anywhere in the model, sorted and without repeats.
  std::vector<model::anyVariable> subset(model::type kind, bool with_outcomes) const;
  /// The model holds a term equal to `term`.
  bool has(const model::anyVariable& term, bool with_outcomes) const;
  /// The model holds a term of `var` with kind `kind`.
  bool has(const std::shared_ptr<data::variable>& var, model::type kind,
           bool with_outcomes) const;
  /// The model uses `var` in a term, or by name in a computation.
  bool has(const std::shared_ptr<data::variable>& var, bool with_outcomes) const;
  /// Terms written more than once: the first copy (fixed), the later one (random).
  std::vector<model::anyVariable> duplicateFixed() const;
  std::vector<model::anyVariable> duplicateRandom() const;
  /// Coefficients of the random effects at one level number (read as signed).
  std::vector<model::parameter> randomParameters(unsigned level) const;
  /// The labelled parameters of the model.
  std::vector<model::parameter> constraints() const;
  /// Name of random effect `k` in the order `n_re` counts them ("x[ID]",
  /// "[ID]"); empty when out of range.
  std::string reName(int k) const;
  /// Position of phantom variable `var`'s loading in the model.
  int lambdaInd(const std::shared_ptr<data::variable>& var) const;

  // --- labels and correlations ---
  // Row labels of the estimates a model owns in the results: its parameters,
  // standardized estimates and R-squared summaries. Their number is the
  // number of rows; their text is part of the printed output.

  /// Parameter labels; a block and a model of several outcomes delegate.
  std::vector<std::string> parameters() const;
  /// Covariance labels of a multivariate block, one per member pair.
  std::vector<std::string> parameters_multi() const;
  /// Labels of a model of several outcomes.
  std::vector<std::string> parameters_multivar() const;
  std::vector<std::string> standardized() const;
  std::vector<std::string> rsquare() const;

  /// A phantom correlation model as "a <-> b", then "@" and the label or the
  /// fixed value of its correlation when it has one.
  static std::string correlationParse(const Model& model);
  /// Column-major index j + i*n (j < i) in the block's correlation matrix of
  /// the one correlation whose parameter equals `p`; -1 when none does.
  /// `error` when several do.
  int find_correlation(const model::parameter& p) const;
  /// Member-pair indexes and values of the correlations fixed at a value, in
  /// the order of the block's correlation terms.
  std::pair<std::vector<unsigned>, std::vector<double>> fixed_correlations() const;
  /// Printed names of the member pairs whose correlation is not fixed at 0.
  std::vector<std::pair<std::string, std::string>> nonzero_correlations() const;
  /// The correlation parameter of every member pair (empty and estimated
  /// when the block names none), in pair order.
  std::vector<model::parameter> multi_fixed_parameters() const;
  // --- end labels and correlations ---

  // --- cleanup ---
  /// Merges `other` into this model: a variance model marks this model's
  /// residual variance as modelled, a member joins a multivariate block, and
  /// another equation of the same outcomes adds its terms.
  Model& operator+=(Model& other);
  /// Appends residual-correlation terms to a multivariate block.
  Model& operator+=(const std::vector<model::anyVariable>& correlations);
  /// Every outcome term of `other` equals one of this model's outcome terms.
  bool isEquivalent(const Model& other) const;
  /// Removes the residual-correlation terms this model shares with `other`
  /// from both and returns them; nothing changes unless both are
  /// continuous, latent or ordered-probit models at one level.
  std::vector<model::anyVariable> optimize(Model& other);
  /// Order of the model list: block number, then kind, then outcome.
  bool operator<(const Model& other) const;
  // --- end cleanup ---

  // --- wald ---
  /// This (full) model minus a restricted model: what a Wald test of the
  /// two restricts, term by term. `error` when the restricted model is not
  /// nested in this one; the three exceptions of `model::parameter::operator-`
  /// travel on untranslated.
  model::difference operator-(const Model& restricted) const;
  model::difference difference(const Model& restricted) const;
  model::difference difference(const Model* restricted) const;
  // --- end wald ---

  // --- computed terms ---
  /// Trees of the fixed computations, in order and per column combination,
  /// with every named quantity bound to its value node in `map` (names
  /// without an entry stay unbound). The caller owns the trees.
  std::vector<evaluate::node*> xindCompute(const model::parameter_map& map) const;
  /// The same trees with every named quantity replaced by 0 and simplified:
  /// the form conditional effects are computed from.
  std::vector<evaluate::node*> xindCompute() const;
  /// Trees of the random computations, bound as above; one list per cluster
  /// level. Every list holds all random computations, each with trees of its
  /// own, so the lists are alike whichever level is taken first.
  std::vector<std::vector<evaluate::node*>> zindCompute(const model::parameter_map& map) const;
  // --- end computed terms ---

  // --- reader ---
  /// A PARAMETER statement, "name ~ distribution(input1, input2) [% start]"
  /// or "name = computation", as its own model on a new variable. Throws
  /// `error` with the text that names the problem.
  explicit Model(const std::string& statement);
  // --- end reader ---

 private:
  void parseOutcomes(const std::string& statement, const std::string& text,
                     const VariableList& variables);
  void parseOutcome(const std::string& statement, const std::string& text,
                    const VariableList& variables);
  void parseFixed(const std::string& statement, const std::string& text,
                  const VariableList& variables);
  void parseRandom(const std::string& statement, bool written, const std::string& text,
                   const VariableList& variables);
  void checkEquation(const std::string& statement, const VariableList& variables);

  /// The tokens of one side, parenthesised groups joined; `where` and `prefix`
  /// place the caret of the mismatched-parentheses message.
  std::vector<std::string> splitSide(const std::string& text, const std::string& where,
                                     const std::string& prefix) const;
  /// The terms an expression names, each checked as a predictor.
  std::vector<model::anyVariable> computationTerms(const std::string& expression,
                                                   const VariableList& variables,
                                                   bool dropDefines) const;
  void refuseOutcome(const model::anyVariable& term) const;
  static void markCovariate(const model::anyVariable& term);
  /// The constant "1", searched from the end of the list.
  static std::shared_ptr<data::variable> interceptVariable(const VariableList& variables);
};

// --- queries: debug dumps ---
/// "  [i] = " and the element, one line each.
std::ostream& operator<<(std::ostream& os, const std::vector<model::anyVariable>& terms);
std::ostream& operator<<(std::ostream& os,
                         const std::vector<model::combinationOfAnyVariable>& computations);
/// Every list of the model under its heading, then levels, link and block.
std::ostream& operator<<(std::ostream& os, const Model& m);

}  // namespace velto

#endif
