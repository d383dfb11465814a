/*
 * Implements an indicator column whose role, centring and fixed flag are those of its nominal
 * parent. Each such call goes through nominal(), which locks a weak reference and throws once the
 * parent is gone. A setter therefore changes what every code of that parent reports. Requests for
 * derived columns end in an exception.
 */
#include "core/dummy_variable.hpp"

#include "core/error.hpp"

namespace velto {
namespace data {

namespace {

// Called inside the initialiser of the base class, so a null parent throws before its level is
// read; a check in the constructor body would come too late.
const std::shared_ptr<variable>& checked_parent(const std::shared_ptr<variable>& parent) {
  if (!parent) throw error_debug("Dummy code without a nominal variable.");
  return parent;
}

}  // namespace

dummy::dummy(unsigned index, const std::string& name, const std::shared_ptr<variable>& parent)
    : variable(index, name, checked_parent(parent)->level, dummy_code), parent(parent) {}

data::usage dummy::usage() const { return nominal()->usage(); }

data::center dummy::centered() const { return nominal()->centered(); }

data::center dummy::centeredMeans() const { return nominal()->centeredMeans(); }

bool dummy::fixed() const { return nominal()->fixed(); }

void dummy::fixed(bool value) { nominal()->fixed(value); }

void dummy::outcome() { nominal()->outcome(); }

void dummy::covariate() { nominal()->covariate(); }

void dummy::setMean(unsigned) {
  throw error("ERROR: Cannot use '.mean' for individual dummy codes.");
}

void dummy::setLatent(unsigned) { throw_error(); }

void dummy::setRstar(unsigned) { throw_error(); }

void dummy::setRandef(unsigned, const std::string&) { throw_error(); }

void dummy::setDummy(const std::shared_ptr<variable>&) { throw_error(); }

void dummy::setCentered(unsigned, data::center) { throw_error(); }

void dummy::setCentered(data::center) { throw_error(); }

void dummy::setCenteredMeans(data::center) { throw_error(); }

void dummy::rename(const std::string& new_name) {
  // Read the parent first: a code whose nominal variable is gone stays as it was.
  const unsigned parent_level = nominal()->level;
  // The inherited fields are emptied although usage() and the centring getters read the parent, so
  // nothing recorded under the old name survives in this object.
  dummies.clear();
  ids.clear();
  means.clear();
  latents.clear();
  randoms.clear();
  random_names.clear();
  rstars.clear();
  role = usage_none;
  centering = center_none;
  means_centering = center_none;
  centered_column = 0;
  fixed_flag = false;
  level = parent_level;
  // The old name has to move to given_name before name is overwritten.
  given_name = name;
  name = new_name;
  type = dummy_code;
}

// The returned shared_ptr keeps the parent alive until the forwarded call has finished, even if
// its last other owner lets go meanwhile.
std::shared_ptr<variable> dummy::nominal() const {
  auto p = parent.lock();
  if (!p) throw error_debug("Dummy code without a nominal variable.");
  return p;
}

void dummy::throw_error() { throw error_debug("Invalid syntax for Dummy code variable."); }

}  // namespace data
}  // namespace velto
