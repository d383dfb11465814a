#ifndef VELTO_MODEL_MODEL_HPP
#define VELTO_MODEL_MODEL_HPP

#include "core/variable.hpp"
#include "core/variable_list.hpp"
#include "model/any_variable.hpp"
#include "model/block.hpp"
#include "model/codes.hpp"
#include "model/combination.hpp"
#include "model/parameter.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velto {

namespace evaluate {
class defines;
}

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

}  // namespace velto

#endif
