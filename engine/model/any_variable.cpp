/*
 * Builds the terms of a model statement and answers what the rest of the model layer asks of them:
 * names, data columns, one coefficient per name, and how two terms compare. The role in modelType
 * steers the suffixes, the column list and the random-effect test. A term declared only in the
 * defines table has no variable, so the name and column functions go through checked first and
 * throw for it.
 */
#include "model/any_variable.hpp"

#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "model/coefficient_text.hpp"
#include "model/natural_order.hpp"

namespace velto {
namespace model {

namespace {

bool is_intercept(const std::shared_ptr<data::variable>& var) {
  return var && var->type == data::intercept;
}

// A term made for a declared name has no variable to name or index.
const data::variable& checked(const std::shared_ptr<data::variable>& var) {
  if (!var) throw error_debug("Term without variable.");
  return *var;
}

bool is_parameter_statement(model::type kind) {
  return kind == parameter_statement || kind == parameter_computation;
}

}  // namespace

anyVariable::anyVariable(const std::shared_ptr<data::variable>& var, model::type kind)
    : variable(var), modelType(kind) {}

anyVariable::anyVariable(const std::shared_ptr<data::variable>& var, model::type kind,
                         const data::modifier& mod, const std::string& label)
    : param(model::parameter::labelled(label)), variable(var), modelType(kind), modifier(mod) {}

anyVariable::anyVariable(const std::shared_ptr<data::variable>& var, model::type kind,
                         const data::modifier& mod, double value)
    : param(value), variable(var), modelType(kind), modifier(mod) {}

// Copying the whole term first keeps the modifier and isTransformed; only the coefficient is
// replaced.
anyVariable::anyVariable(const anyVariable& term, const model::parameter& coefficient)
    : anyVariable(term) {
  param = coefficient;
}

anyVariable::anyVariable(const anyVariable& term, const std::string& transformation)
    : param(term.param),
      variable(term.variable),
      modelType(term.modelType),
      modifier(data::modifier(parse_transform(term.variable, transformation))),
      isTransformed(true) {}

std::string anyVariable::nameNoModifier() const {
  checked(variable);
  if (is_parameter_statement(modelType)) return variable->name;
  if (is_intercept(variable)) return "Intercept";
  return variable->name + suffix(modelType);
}

std::string anyVariable::name() const {
  checked(variable);
  // The modifier of a PARAMETER term holds its computation or distribution text, which is not part
  // of its name, so it is left out.
  if (is_parameter_statement(modelType)) return variable->name;
  return nameNoModifier() + modifier.string();
}

std::string anyVariable::fullname_noModifer() const {
  checked(variable);
  if (is_intercept(variable)) return "Intercept";
  if (is_parameter_statement(modelType)) return variable->given_name;
  return variable->given_name + suffix(modelType);
}

std::string anyVariable::fullname_lower() const {
  checked(variable);
  if (is_intercept(variable)) return "Intercept" + modifier.string();
  if (is_parameter_statement(modelType)) return to_lower(variable->given_name);
  return to_lower(variable->given_name) + suffix(modelType) + modifier.string();
}

std::vector<std::string> anyVariable::names() const {
  checked(variable);
  if (is_intercept(variable)) return {name()};
  std::vector<std::string> out;
  for (const std::string& n : variable->names()) {
    // Latent and missing names leave out the modifier, while a mean crosses the variable's names
    // with its mean names: two names and three means give six entries.
    switch (modelType) {
      case latent:
      case missing:
        out.push_back(n + suffix(modelType));
        break;
      case mean:
        for (const std::string& m : variable->getMeanNames(modifier)) out.push_back(n + ".mean" + m);
        break;
      default:
        out.push_back(n + modifier.string());
    }
  }
  return out;
}

std::vector<unsigned> anyVariable::indicator() const {
  checked(variable);
  switch (modelType) {
    case mean: return variable->getMeans(modifier);
    case latent: return variable->latents;
    case missing: return variable->rstars;
    default: return variable->getIndex();
  }
}

std::vector<model::parameter> anyVariable::parameter() const {
  // At least one copy is returned, so coefficient_of can take the front element even when the term
  // has no names.
  std::size_t n = names().size();
  return std::vector<model::parameter>(n == 0 ? 1 : n, param);
}

bool anyVariable::isRE(int level) const {
  // A cluster selection is decided by its identifier's level alone. Without one, the requested
  // level only has to be non-negative: means and named random effects then depend on the
  // variable's own level, and other kinds always count.
  if (modifier.variable && modifier.variable->type == data::identifier) {
    return static_cast<int>(modifier.variable->level) == level;
  }
  if (level < 0) return false;
  checked(variable);
  if (modelType == mean || modelType == randef) return variable->level != 0;
  return true;
}

bool anyVariable::operator==(const anyVariable& other) const {
  if (variable != other.variable || modelType != other.modelType) return false;
  // This has to come before the modifier test, since the transformation text sits in the modifier
  // and would make the outcomes differ. So y equals both log(y) and sqrt(y), while those two are
  // compared by their texts.
  if (isTransformed != other.isTransformed) return true;
  if (modifier.variable || other.modifier.variable) {
    return modifier.variable == other.modifier.variable;
  }
  return natural_equal(modifier.text, other.modifier.text);
}

// Sorting uses the full name, modifier included, and throws for a term without variable;
// operator== follows other criteria and accepts such a term.
bool anyVariable::operator<(const anyVariable& other) const {
  return natural_less(name(), other.name());
}

std::ostream& operator<<(std::ostream& os, const anyVariable& term) {
  return os << term.name() << coefficient_of(term);
}

}  // namespace model
}  // namespace velto
