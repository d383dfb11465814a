#ifndef VELTO_MODEL_ANY_VARIABLE_HPP
#define VELTO_MODEL_ANY_VARIABLE_HPP

#include "core/modifier.hpp"
#include "core/variable.hpp"
#include "core/variable_list.hpp"
#include "evaluate/defines.hpp"
#include "evaluate/pair.hpp"
#include "model/codes.hpp"
#include "model/parameter.hpp"
#include "model/parameter_info.hpp"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace velto {
namespace model {

/// One term of a model statement: a variable in some role (plain, cluster
/// mean, latent propensity, missingness indicator, ...), an optional cluster
/// selection or transformation, and its coefficient.
class anyVariable {
 public:
  model::parameter param;  ///< the coefficient; for an outcome, its own parameter
  /// The variable, shared with the variable list; empty for a name that is
  /// only declared in the defines table.
  std::shared_ptr<data::variable> variable;
  model::type modelType = plain;
  /// "[ID]" with the identifier of a cluster selection; the text of a
  /// transformation, of a PARAMETER computation or distribution; else empty.
  data::modifier modifier;
  bool isTransformed = false;  ///< an outcome written as a transformation of it

  /// Estimated coefficient, empty modifier.
  anyVariable(const std::shared_ptr<data::variable>& var, model::type kind);
  /// Coefficient labelled `label`.
  anyVariable(const std::shared_ptr<data::variable>& var, model::type kind,
              const data::modifier& mod, const std::string& label);
  /// Coefficient fixed at `value`.
  anyVariable(const std::shared_ptr<data::variable>& var, model::type kind,
              const data::modifier& mod, double value);
  /// `term` with another coefficient.
  anyVariable(const anyVariable& term, const model::parameter& coefficient);
  /// `term` as a transformed outcome: the modifier becomes the (non-empty)
  /// transformation text; `error_debug` "Null modifier." for an empty one.
  anyVariable(const anyVariable& term, const std::string& transformation);

  /// One term as written: name[.mean|.latent|.missing][[ID]][@value|@(expr)|@label][%start].
  /// `defines` may be null; `outcome` marks a dependent variable. A predictor
  /// name that no variable has is declared in `defines` and gives a term
  /// without variable. Throws `error` with the user's text for a bad term.
  static anyVariable parse(const std::string& text, const VariableList& variables,
                           evaluate::defines* defines, bool outcome);

  /// The transformation text with blanks removed and the variable's name
  /// spelled as in the variable list.
  static std::string parse_transform(const std::shared_ptr<data::variable>& var,
                                     const std::string& text);

  /// Name forms: current name (or "Intercept"), suffix, modifier text.
  std::string name() const;
  std::string nameNoModifier() const;
  /// Unshortened name and suffix.
  std::string fullname_noModifer() const;
  /// Unshortened name in lower case, suffix, modifier text.
  std::string fullname_lower() const;
  /// One name per data column of the term.
  std::vector<std::string> names() const;
  /// The term's data columns.
  std::vector<unsigned> indicator() const;
  /// One copy of `param` per entry of `names`, at least one.
  std::vector<model::parameter> parameter() const;
  /// Whether the term is a random effect at cluster level `level`.
  bool isRE(int level) const;

  /// Forward and inverse transformation of a transformed outcome, the
  /// identity pair otherwise.
  evaluate::pair pair(const evaluate::defines& defines) const;
  /// Enters the PARAMETER computation this term is the outcome of into `map`.
  void addNode(parameter_map& map, const evaluate::defines& defines) const;

  /// Same variable, kind and selection; the coefficient never counts, and a
  /// transformed outcome matches the plain outcome.
  bool operator==(const anyVariable& other) const;
  bool operator!=(const anyVariable& other) const { return !(*this == other); }
  /// Natural order of `name`.
  bool operator<(const anyVariable& other) const;
};

/// The name, then "@" and the fixed value ("%f") or "@" and the lower-case
/// label of an estimated labelled coefficient.
std::ostream& operator<<(std::ostream& os, const anyVariable& term);

}  // namespace model
}  // namespace velto

#endif
