#ifndef VELTO_TESTS_MODEL_FIXTURES_HPP
#define VELTO_TESTS_MODEL_FIXTURES_HPP

// Variable lists for the model tests, built as the script reader leaves them:
// data columns in order, the constant "1", dummy codes after their nominal
// variable, then descriptors without a data column.
//
// Every list holds (at the records' level unless said otherwise):
//   "1"    the intercept (level 0)
//   y x z  continuous
//   fx     continuous, fixed
//   b01    ordinal with the values 0 and 1
//   b12    ordinal with the values 1 and 2
//   o3     ordinal with the values 1, 2 and 3 (with a latent column)
//   g      nominal with the values 1, 2, 3 and the dummy codes g.2 and g.3
//   f      latent
// Two levels add the identifier ID (level 0), the cluster-level variable w
// (level 0), cluster means of y, x and z, and the named random effect
// "u = y | x[ID]". Three levels add the identifiers L3 (level 0) and L2
// (level 1), the cluster-level variables w2 (level 1) and w3 (level 0), and
// cluster means of y, x and z for both levels. y has a missingness indicator.

#include "core/dummy_variable.hpp"
#include "core/random_variable.hpp"
#include "core/variable.hpp"
#include "core/variable_list.hpp"
#include "evaluate/defines.hpp"
#include "core/random_effect.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velto {
namespace model_test {

using var_ptr = std::shared_ptr<data::variable>;

struct variables {
  VariableList list;
  evaluate::defines defines;
  unsigned next_column = 0;

  /// The descriptor of a name; a missing name is a fault of the test.
  var_ptr operator[](const std::string& name) const {
    var_ptr v = list.find(name);
    if (!v) throw std::out_of_range("fixture has no variable " + name);
    return v;
  }

  var_ptr add(const std::string& name, unsigned level, data::type t = data::continuous) {
    list.variables.push_back(std::make_shared<data::variable>(next_column++, name, level, t));
    return list.variables.back();
  }

  /// An ordinal or nominal variable; a nominal one gets a dummy code for
  /// every category but the first.
  var_ptr categorical(const std::string& name, unsigned level, data::type t,
                      const std::vector<double>& values) {
    var_ptr v = add(name, level, t);
    v->values = values;
    if (t == data::nominal) {
      for (std::size_t k = 1; k < values.size(); ++k) {
        auto code = std::make_shared<data::dummy>(
            next_column++, name + "." + std::to_string(static_cast<int>(values[k])), v);
        list.variables.push_back(code);
        v->setDummy(code);
      }
    }
    return v;
  }

  /// A named random effect from its RANDOMEFFECT statement.
  var_ptr random_effect(const std::string& statement) {
    const velto::random_effect effect(statement);
    list.variables.push_back(std::make_shared<data::random>(
        effect, (*this)[effect.outcome], (*this)[effect.identifier], data::variable::no_index));
    return list.variables.back();
  }

  /// Identifiers above every variable, and a cluster-mean column for each of
  /// them for the named variables.
  void cluster_means(const std::vector<std::string>& names) {
    list.update_id();
    for (const std::string& n : names) {
      const var_ptr v = (*this)[n];
      for (std::size_t k = 0; k < v->ids.size(); ++k) v->setMean(next_column++);
    }
  }
};

/// The variables every list holds, at level `records`.
inline void add_common(variables& v, unsigned records) {
  v.add("y", records);
  v.add("x", records);
  v.add("z", records);
  v.add("fx", records)->fixed(true);
  v.categorical("b01", records, data::ordinal, {0, 1});
  v.categorical("b12", records, data::ordinal, {1, 2});
  v.categorical("o3", records, data::ordinal, {1, 2, 3});
  v.categorical("g", records, data::nominal, {1, 2, 3});
  v.add("f", records, data::latent);
  v["o3"]->setLatent(v.next_column++);
  v["y"]->setRstar(v.next_column++);
}

inline var_ptr add_intercept(variables& v) {
  var_ptr one = v.add("1", 0, data::intercept);
  one->role = data::usage_constant;
  return one;
}

inline variables single_level() {
  variables v;
  add_common(v, 0);
  add_intercept(v);
  v.list.update_id();
  return v;
}

inline variables two_level() {
  variables v;
  v.add("ID", 0, data::identifier);
  add_common(v, 1);
  v.add("w", 0);
  add_intercept(v);
  v.cluster_means({"y", "x", "z"});
  v.random_effect("u = y | x[ID]");
  return v;
}

inline variables three_level() {
  variables v;
  v.add("L3", 0, data::identifier);
  v.add("L2", 1, data::identifier);
  add_common(v, 2);
  v.add("w2", 1);
  v.add("w3", 0);
  add_intercept(v);
  v.cluster_means({"y", "x", "z"});
  return v;
}

}  // namespace model_test
}  // namespace velto

#endif
