/*
 * Implements a variable that stands for a named random effect and limits what may be done to it.
 * The constructor passes the effect's name and the cluster's level to the base and keeps pointers
 * to both related variables. Refused setters end in throw_error(), so a wrong call stops with an
 * exception and leaves the state as it was.
 */
#include "core/random_variable.hpp"

#include "core/error.hpp"

namespace velto {
namespace data {

namespace {

// Called from the initialiser list, so a null cluster throws before the base is built.
unsigned cluster_level(const std::shared_ptr<variable>& cluster) {
  if (!cluster) throw error_debug("Random effect without a cluster identifier.");
  return cluster->level;
}

}  // namespace

random::random(const random_effect& effect, const std::shared_ptr<variable>& outcome,
               const std::shared_ptr<variable>& cluster, unsigned index)
    : variable(index, effect.name, cluster_level(cluster), ranef),
      outcome_variable(outcome),
      cluster_variable(cluster),
      effect(effect) {}

// Reads the `role` of this class, which hides the base's field of that name.
data::usage random::usage() const { return role; }

data::center random::centered() const { return center_none; }

data::center random::centeredMeans() const { return center_none; }

bool random::fixed() const { return false; }

void random::fixed(bool) { throw_error(); }

void random::outcome() { throw_error(); }

// The override is needed because the base version returns without effect for the type ranef.
void random::covariate() { role = usage_covariate; }

void random::setMean(unsigned) { throw_error(); }

void random::setLatent(unsigned) { throw_error(); }

void random::setRstar(unsigned) { throw_error(); }

void random::setRandef(unsigned, const std::string&) { throw_error(); }

void random::setDummy(const std::shared_ptr<variable>&) { throw_error(); }

void random::setCentered(unsigned, data::center) { throw_error(); }

void random::setCentered(data::center) { throw_error(); }

void random::setCenteredMeans(data::center) { throw_error(); }

void random::rename(const std::string&) { throw_error(); }

// The cast must be dynamic: variable is a virtual base, from which static_cast cannot go down. A
// null pointer also ends in the throw.
random* random::convert(const std::shared_ptr<variable>& var) {
  auto* re = dynamic_cast<random*>(var.get());
  if (!re) throw error_debug("Not a random effect!");
  return re;
}

// One element of another kind makes the whole call throw. The pointers stay valid only while the
// variables are owned elsewhere.
std::vector<random*> random::convert(const std::vector<std::shared_ptr<variable>>& vars) {
  std::vector<random*> out;
  out.reserve(vars.size());
  for (const auto& v : vars) out.push_back(convert(v));
  return out;
}

std::shared_ptr<variable> random::outcome(const std::shared_ptr<variable>& var) {
  return convert(var)->outcome_variable;
}

void random::throw_error() { throw error_debug("Invalid syntax for Random Effect Variable."); }

}  // namespace data
}  // namespace velto
