/*
 * Turns the names users type into variable descriptors, picks out descriptors by role, type or
 * level, and shortens long names for the printed tables. Both forms of `find` share one helper,
 * and the other selections rest on the two `subset` functions, whose index order survives the
 * later stable sorts by level among equals. The descriptor list and the alias map tie the steps
 * together: shortening writes aliases that later lookups read, and adding a phantom begins with a
 * lookup and ends by refreshing the identifiers.
 */
#include "core/variable_list.hpp"

#include "core/digits.hpp"
#include "core/letter_case.hpp"

#include <algorithm>
#include <string>

namespace velto {

std::uint64_t VariableList::truncate = 9;

namespace {

using var_ptr = VariableList::var_ptr;

var_ptr find_in(const std::vector<var_ptr>& variables,
                const std::unordered_map<std::string, std::string>& aliases,
                const std::string& name) {
  // Aliases come before current names, so a former name still reaches its shortened variable. If
  // no variable bears the alias target, the search goes on with the name as given.
  const auto alias = aliases.find(to_lower(name));
  if (alias != aliases.end()) {
    for (const auto& v : variables) {
      if (iequals(v->name, alias->second)) return v;
    }
  }
  for (const auto& v : variables) {
    if (iequals(v->name, name)) return v;
  }
  // Reached only when no variable bears the name, so a data column called Intercept wins over the
  // constant.
  if (name == "Intercept") {
    for (const auto& v : variables) {
      if (v->name == "1") return v;
    }
  }
  return var_ptr();
}

// Descriptors without a column carry 4294967295, the largest 32-bit index, and so end up last, in
// their former order.
void sort_by_index(std::vector<var_ptr>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const var_ptr& a, const var_ptr& b) { return a->index < b->index; });
}

// Stable sort from the highest level number (lowest level) to the lowest.
void sort_by_level_down(std::vector<var_ptr>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const var_ptr& a, const var_ptr& b) { return a->level > b->level; });
}

const char* role_word(data::usage role) {
  switch (role) {
    case data::usage_outcome: return "outcome";
    case data::usage_covariate: return "covariate";
    case data::usage_constant: return "constant";
    case data::usage_none: return "none";
  }
  return nullptr;
}

}  // namespace

var_ptr VariableList::find(const std::string& name) { return find_in(variables, aliases, name); }

var_ptr VariableList::find(const std::string& name) const {
  return find_in(variables, aliases, name);
}

std::vector<std::string> VariableList::variableNames() const {
  std::vector<std::string> out;
  out.reserve(variables.size());
  for (const auto& v : variables) out.push_back(v->name);
  return out;
}

std::vector<var_ptr> VariableList::subset(data::usage role) const {
  std::vector<var_ptr> out;
  for (const auto& v : variables) {
    if (v->usage() == role) out.push_back(v);
  }
  sort_by_index(out);
  return out;
}

std::vector<var_ptr> VariableList::subset(data::type kind) const {
  std::vector<var_ptr> out;
  for (const auto& v : variables) {
    if (v->type == kind) out.push_back(v);
  }
  sort_by_index(out);
  return out;
}

std::vector<var_ptr> VariableList::outcomeWithMeans() const {
  std::vector<var_ptr> out;
  for (const auto& v : subset(data::usage_outcome)) {
    if (!v->means.empty() || v->centered() != data::center_none) out.push_back(v);
  }
  return out;
}

std::vector<var_ptr> VariableList::modelvars() const {
  std::vector<var_ptr> out;
  for (const data::usage role : {data::usage_outcome, data::usage_covariate}) {
    for (const auto& v : subset(role)) {
      // Relies on the numbering of the types: codes 0 to 4 pass, while latent (7) and dummy codes
      // (14) drop out.
      if (v->type <= data::nominal) out.push_back(v);
    }
  }
  return out;
}

std::vector<var_ptr> VariableList::weights() const {
  std::vector<var_ptr> out = subset(data::weight);
  sort_by_level_down(out);
  return out;
}

std::vector<var_ptr> VariableList::covarAndOutMeans() const {
  std::vector<var_ptr> out;
  for (const auto& v : subset(data::usage_covariate)) {
    if (v->type != data::dummy_code) out.push_back(v);
  }
  for (const auto& v : outcomeWithMeans()) out.push_back(v);
  return out;
}

std::vector<var_ptr> VariableList::id() const {
  std::vector<var_ptr> out = subset(data::identifier);
  sort_by_level_down(out);
  return out;
}

std::vector<var_ptr> VariableList::id(unsigned level) const {
  std::vector<var_ptr> out;
  for (const auto& v : subset(data::identifier)) {
    // Strictly above: with identifiers at levels 0 and 1, level 2 yields the one at 1 and then the
    // one at 0, level 1 only the one at 0, and level 0 none.
    if (v->level < level) out.push_back(v);
  }
  sort_by_level_down(out);
  return out;
}

void VariableList::update_id() const {
  for (const auto& v : variables) {
    if (v->type != data::identifier) v->ids = id(v->level);
  }
}

void VariableList::add_phantom(const std::string& name, unsigned level) {
  if (find(name)) return;
  unsigned largest = 0;
  for (const auto& v : variables) {
    // Counting a descriptor without a column would make the next index wrap round to 0.
    if (v->index != data::variable::no_index) largest = std::max(largest, v->index);
  }
  variables.push_back(std::make_shared<data::variable>(largest + 1, name, level, data::phantom));
  sort_by_index(variables);
  update_id();
}

std::string VariableList::truncateNames() {
  const std::size_t limit = truncate;
  const auto taken = [this](const std::string& candidate) {
    for (const auto& v : variables) {
      if (iequals(v->name, candidate)) return true;
    }
    return false;
  };
  // The first keep - drop characters, none when that would be negative.
  const auto head = [](const std::string& s, std::size_t keep, std::size_t drop) {
    return s.substr(0, keep >= drop ? keep - drop : 0);
  };

  std::string note;
  for (const auto& v : variables) {
    const std::string old_name = v->name;
    if (old_name.size() <= limit) continue;

    // A trailing number that plain cutting would lose is kept at the end. It
    // is handled as text, so a run of any length keeps its own digits.
    const std::string number = lastDigitRun(old_name);
    const std::size_t digits = number.size();
    std::string kept;
    if (!number.empty()) {
      const std::size_t at = old_name.find(number);
      // With a limit of 9, the 12 in depression12 starts at position 10, and 10 + 2 exceeds 9, so
      // it is kept and the name becomes depress12.
      if (at == std::string::npos || at + digits > limit) kept = number;
    }
    // At least two characters of the name must fit in front of the number.
    const bool use_number = digits + 1 < limit && !kept.empty() && kept != "0";

    std::string new_name;
    // With a limit of 9, motivation_a becomes motivatio; motivation_b then finds that taken and
    // becomes motivati1. This works because each variable is renamed before the next one is
    // handled.
    for (unsigned c = 0;; ++c) {
      if (c == 0) {
        new_name = use_number ? head(old_name, limit, digits) + kept
                              : old_name.substr(0, limit);
      } else {
        new_name = head(old_name, limit, 1) + std::to_string(c);
      }
      if (!taken(new_name)) break;
    }

    // A name of any length is echoed by its start: the note stays readable.
    constexpr std::size_t shown = 200;
    note += "\n           " +
            (old_name.size() > shown ? old_name.substr(0, shown) + " ..." : old_name) + " -> " +
            new_name;
    aliases[to_lower(old_name)] = new_name;
    v->rename(new_name);
  }
  return note;
}

std::ostream& operator<<(std::ostream& os, const VariableList& list) {
  unsigned n = 0;
  for (const auto& v : list.variables) {
    const char* word = role_word(v->usage());
    if (!word) continue;
    os << "  [" << n++ << "] = " << word << std::endl;
  }
  return os;
}

}  // namespace velto
