#ifndef VELTO_CORE_RANDOM_EFFECT_HPP
#define VELTO_CORE_RANDOM_EFFECT_HPP

#include <string>

namespace velto {

/// One RANDOMEFFECT statement, "new name = outcome | predictor[identifier]":
/// a name given to the random intercept or slope of one outcome's model across
/// the clusters of one identifier. Holds texts only; nothing is looked up here.
class random_effect {
 public:
  std::string name;        ///< the new name, left of "="
  std::string outcome;     ///< the outcome whose model holds the effect
  std::string predictor;   ///< the predictor whose slope varies; empty for an intercept
  std::string identifier;  ///< the cluster identifier

  /// Parses a statement (without the command keyword); throws `error` when the
  /// text does not have the statement's form.
  explicit random_effect(const std::string& statement);

  /// The statement rebuilt from the four fields; an intercept always prints as
  /// " | Intercept[".
  std::string fullline() const;
};

}  // namespace velto

#endif
