/*
 * Holds what is known of one model variable and answers which columns and names stand for it. The
 * set functions record columns, centring and dummy codes without checks, and the get functions
 * read them later. Several lists are matched by position: means with ids, and randoms with
 * random_names, so their order must agree. A modifier picks entries by text, ignoring letter case,
 * while an empty one returns the whole list.
 */
#include "core/variable.hpp"

#include "core/error.hpp"
#include "core/letter_case.hpp"

namespace velto {
namespace data {

// A shared marker object with no_index in place of both column and level. It is built during
// static initialisation, so static initialisers in other source files cannot rely on it.
std::shared_ptr<variable> variable::_multi =
    std::make_shared<variable>(variable::no_index, "#_multi_#", variable::no_index, multi_marker);

variable::variable(unsigned index, const std::string& name, unsigned level, data::type type)
    : index(index), level(level), name(name), given_name(name), type(type) {}

bool variable::fixed() const { return fixed_flag; }

void variable::fixed(bool value) { fixed_flag = value; }

void variable::outcome() { role = usage_outcome; }

// Outcomes, constants, identifiers and random effects silently keep their role. An outcome that is
// also used as a predictor thus stays an outcome, whereas outcome() overrides a covariate role.
void variable::covariate() {
  if (role == usage_outcome || role == usage_constant || type == identifier || type == ranef) {
    return;
  }
  role = usage_covariate;
}

data::usage variable::usage() const { return role; }

data::center variable::centered() const { return centering; }

data::center variable::centeredMeans() const { return means_centering; }

void variable::setMean(unsigned column) { means.push_back(column); }

void variable::setLatent(unsigned column) { latents.push_back(column); }

void variable::setRstar(unsigned column) { rstars.push_back(column); }

// Both lists grow together, since getRandom() finds a column by the position of its name.
void variable::setRandef(unsigned column, const std::string& effect_name) {
  randoms.push_back(column);
  random_names.push_back(effect_name);
}

void variable::setDummy(const std::shared_ptr<variable>& code) { dummies.push_back(code); }

void variable::setCentered(unsigned column, data::center how) {
  centered_column = column;
  centering = how;
}

// Changes the mode only. For an outcome with a mode other than center_none, getIndex() answers
// with centered_column, so that column must be set through the other overload.
void variable::setCentered(data::center how) { centering = how; }

void variable::setCenteredMeans(data::center how) { means_centering = how; }

// given_name keeps only the name before the latest change: a renamed to b and then to c leaves b
// there, and names() reports b.
void variable::rename(const std::string& new_name) {
  given_name = name;
  name = new_name;
}

unsigned variable::index_of(const std::shared_ptr<variable>& var) { return var->index; }

// The cases are tried in order: a nominal variable with dummy codes gives one column per code,
// even when it is a centred outcome; then a centred outcome gives its centred column; otherwise
// the variable gives its own.
std::vector<unsigned> variable::getIndex() const {
  if (type == nominal && !dummies.empty()) {
    std::vector<unsigned> out;
    out.reserve(dummies.size());
    for (const auto& d : dummies) out.push_back(d->index);
    return out;
  }
  // The fields are read directly: a dummy code answers with its own column.
  if (role == usage_outcome && centering != center_none) return {centered_column};
  return {index};
}

// Branches on the same condition as getIndex(), so both return equally many entries and names stay
// aligned with columns.
std::vector<std::string> variable::names() const {
  if (type == nominal && !dummies.empty()) {
    std::vector<std::string> out;
    out.reserve(dummies.size());
    for (const auto& d : dummies) out.push_back(d->given_name);
    return out;
  }
  return {given_name};
}

std::vector<std::string> variable::meanNames() const {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.push_back("[" + id->name + "]");
  return out;
}

std::vector<unsigned> variable::getMeans(const modifier& m) const {
  // A variable without means returns an empty list even when a modifier is given, with no error.
  if (m.empty() || means.empty()) return means;
  const std::vector<std::string> mean_names = meanNames();
  // The loop below indexes both lists with one i, so they must be equally long. With ids school
  // and district and means 7 and 9, "[District]" gives 9.
  if (mean_names.size() != means.size()) throw error_debug("Means not set!");
  const std::string wanted = m.string();
  std::vector<unsigned> out;
  for (std::size_t i = 0; i < means.size(); ++i) {
    if (iequals(mean_names[i], wanted)) out.push_back(means[i]);
  }
  if (out.empty()) throw error("ERROR: Unable to find mean: '" + name + ".mean" + wanted + "'");
  return out;
}

std::vector<std::string> variable::getMeanNames(const modifier& m) const {
  std::vector<std::string> all = meanNames();
  if (m.empty()) return all;
  const std::string wanted = m.string();
  std::vector<std::string> out;
  for (auto& n : all) {
    if (iequals(n, wanted)) out.push_back(std::move(n));
  }
  // Unlike getMeans(), this also throws when the variable has no ids at all and a modifier is
  // given.
  if (out.empty()) throw error("ERROR: Unable to find mean: '" + name + ".mean" + wanted + "'");
  return out;
}

std::vector<unsigned> variable::getRandom(const modifier& m) const {
  if (m.empty()) return randoms;
  const std::string wanted = m.string();
  std::vector<unsigned> out;
  // Stops at the shorter list and collects every match, so effects that share a name are all
  // returned.
  for (std::size_t i = 0; i < randoms.size() && i < random_names.size(); ++i) {
    if (iequals(random_names[i], wanted)) out.push_back(randoms[i]);
  }
  if (out.empty()) {
    throw error("ERROR: Unable to find random effect: '" + name + wanted + "'");
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const variable& var) { return os << var.name; }

// The result can be longer than vars, because a nominal variable adds one column per dummy code.
// Order is kept, which lets convert_string() of the same list pair up with it.
std::vector<unsigned> convert(const std::vector<std::shared_ptr<variable>>& vars) {
  std::vector<unsigned> out;
  for (const auto& v : vars) {
    const std::vector<unsigned> cols = v->getIndex();
    out.insert(out.end(), cols.begin(), cols.end());
  }
  return out;
}

std::vector<std::string> convert_string(const std::vector<std::shared_ptr<variable>>& vars) {
  std::vector<std::string> out;
  for (const auto& v : vars) {
    std::vector<std::string> n = v->names();
    out.insert(out.end(), std::make_move_iterator(n.begin()), std::make_move_iterator(n.end()));
  }
  return out;
}

}  // namespace data
}  // namespace velto
