#ifndef VELTO_MODEL_COMBINATION_HPP
#define VELTO_MODEL_COMBINATION_HPP

#include "evaluate/defines.hpp"
#include "evaluate/node.hpp"
#include "model/any_variable.hpp"
#include "model/parameter.hpp"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace velto {
namespace model {

/// A computed term: an expression over terms (a product, a function of a
/// predictor) with one coefficient. Nominal terms in it expand to one column
/// per dummy code, so one computation may stand for several data columns.
class combinationOfAnyVariable {
 public:
  std::vector<anyVariable> terms;  ///< the terms the expression names, in order
  model::parameter param;
  evaluate::defines* defines = nullptr;  ///< the run's symbol table; not owned
  std::string text;                      ///< the expression as written

  combinationOfAnyVariable(std::vector<anyVariable> terms, model::parameter coefficient,
                           evaluate::defines* table, std::string expression);

  /// One column set per column of the computation.
  std::vector<std::vector<unsigned>> indicators() const;
  /// One name per column set.
  std::vector<std::string> names() const;
  /// One simplified tree per column set, over data-column references; the
  /// caller owns and deletes them. Throws `error` for a text that does not
  /// parse or does not depend on data.
  std::vector<evaluate::node*> nodes() const;
  /// One copy of `param` per column set, at least one.
  std::vector<model::parameter> parameter() const;

  /// The term is one of `terms`, or a data column the text depends on.
  bool has(const anyVariable& term) const;
  /// Some term of `var` with kind `kind` takes part.
  bool has(const std::shared_ptr<data::variable>& var, model::type kind) const;
};

/// Same number of trees from `nodes`, pairwise equal.
bool operator==(const combinationOfAnyVariable& a, const combinationOfAnyVariable& b);

/// The text, then the coefficient as for a term.
std::ostream& operator<<(std::ostream& os, const combinationOfAnyVariable& computation);

}  // namespace model
}  // namespace velto

#endif
