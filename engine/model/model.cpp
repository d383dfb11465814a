/*
 * Builds a Model from one statement and can switch it to sampling weights. The constructor cuts
 * the text at the first "~" and "|" and hands the pieces to the parsers for outcomes, fixed terms
 * and random terms, then checks the whole equation. Outcomes go first because the cluster levels,
 * and from them the identifiers, are worked out from the outcome terms.
 */
#include "model/model.hpp"

#include "core/blank.hpp"
#include "core/error.hpp"
#include "model/correlation.hpp"
#include "model/statement_text.hpp"
#include "model/tokenize.hpp"

#include <algorithm>

namespace velto {

bool Model::allow_multivariate = false;

Model::Model(const std::string& statement, const VariableList& variables,
             evaluate::defines* defines_)
    : defines(defines_) {
  const std::size_t tilde = statement.find('~');
  if (tilde == std::string::npos) {
    throw error("ERROR: The MODEL command \"" + trim_blanks(statement) +
                "\" is not correctly specified.\n"
                "       Each equation must be separated by semicolon and take on the following "
                "form:\n"
                "           outcome ~ predictors");
  }
  const std::size_t bar = statement.find('|');

  parseOutcomes(statement, statement.substr(0, tilde), variables);

  // The member starts at 0, so a termLevel of -1 cannot pull it lower; outcomes at levels 1 and 2
  // give 2.
  for (const model::anyVariable& term : outcomes) levels = std::max(levels, termLevel(term));
  identifiers = variables.id(static_cast<unsigned>(levels));

  // A "|" written before the "~" belongs to the outcome side, which has refused it.
  const bool hasRandom = bar != std::string::npos && bar > tilde;
  // In "y ~ x | z" the tilde is at 2 and the bar at 6, so the fixed text is the 3 characters " x "
  // from position 3 and the random text is " z".
  parseFixed(statement,
             hasRandom ? statement.substr(tilde + 1, bar - tilde - 1) : statement.substr(tilde + 1),
             variables);
  parseRandom(statement, hasRandom, hasRandom ? statement.substr(bar + 1) : std::string(),
              variables);

  checkEquation(statement, variables);
}

Model::Model(const model::anyVariable& term) : outcomes{term}, levels(-1) {}

std::int32_t Model::termLevel(const model::anyVariable& term) {
  // A term without a variable counts as level 0.
  if (!term.variable) return 0;
  const auto level = static_cast<std::int32_t>(term.variable->level);
  if (term.modelType == model::type::mean || term.modelType == model::type::randef) {
    return level == 0 ? -1 : 0;
  }
  return level;
}

std::vector<std::string> Model::splitSide(const std::string& text, const std::string& where,
                                          const std::string& prefix) const {
  return model::split_side(text, where, prefix);
}

std::shared_ptr<data::variable> Model::interceptVariable(const VariableList& variables) {
  for (auto it = variables.variables.rbegin(); it != variables.variables.rend(); ++it) {
    if ((*it)->name == "1") return *it;
  }
  return nullptr;
}

void Model::setWeights() {
  const auto general = [this]() {
    return error("ERROR: Sampling weights are not supported for the following model:\n       " +
                 command(65, "\n       ") +
                 "\n\n       For additional information contact Velto Support.");
  };
  int outcomeType = outcomes.front().variable->type;
  for (const model::anyVariable& term : outcomes) {
    if (term.modelType == model::type::missing || term.modelType == model::type::scale) {
      throw general();
    }
    // One continuous outcome decides for the whole group, so an ordinal first outcome beside it is
    // handled by the continuous case below.
    if (term.variable->type == data::continuous) outcomeType = data::continuous;
  }
  switch (outcomeType) {
    case data::phantom:
    case data::parameter:
    case data::computation:
      return;
    case data::continuous:
    case data::latent:
    case data::multi_marker:
      // A link written in the statement is refused even when it is the identity. Since link
      // becomes link_weighted below, a second call on the same model ends here with the error.
      if (link != model::link_identity || linkGiven) throw general();
      link = model::link_weighted;
      return;
    case data::ordinal:
      if (link != model::link_probit || outcomes.front().variable->values.size() != 2) {
        throw error("ERROR: Sampling weights are not supported for the following model:\n       " +
                    command(65, "\n       ") +
                    "\n\n       Sampling weights for categorical variables are supported\n"
                    "       for probit models with binary outcomes.");
      }
      link = model::link_weighted;
      return;
    default:
      throw general();
  }
}

std::string Model::correlationParse(const std::string& text) {
  return sem::correlationParse(text);
}

}  // namespace velto
