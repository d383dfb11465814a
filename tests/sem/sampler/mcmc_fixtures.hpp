#ifndef VELTO_TESTS_SEM_SAMPLER_MCMC_FIXTURES_HPP
#define VELTO_TESTS_SEM_SAMPLER_MCMC_FIXTURES_HPP

// Small variable lists and data for the chain-sampler tests.

#include <armadillo>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/variable_list.hpp"

namespace velto {
namespace mcmc_test {

using var_ptr = std::shared_ptr<data::variable>;

/// A variable list built column by column, and the data matrix over it
/// (missing until set; the intercept is 1).
struct table {
  VariableList list;
  unsigned next_column = 0;
  std::map<unsigned, std::vector<double>> values;
  arma::uword rows = 0;

  var_ptr add(const std::string& name, unsigned level, data::type t = data::continuous) {
    list.variables.push_back(std::make_shared<data::variable>(next_column++, name, level, t));
    return list.variables.back();
  }
  var_ptr covariate(const std::string& name, unsigned level, bool fixed) {
    var_ptr v = add(name, level);
    v->covariate();
    v->fixed(fixed);
    return v;
  }
  var_ptr intercept() {
    var_ptr one = add("1", 0, data::intercept);
    one->role = data::usage_constant;
    return one;
  }
  void set(const var_ptr& v, std::vector<double> column) { set(v->index, std::move(column)); }
  void set(unsigned column, std::vector<double> x) {
    rows = x.size();
    values[column] = std::move(x);
  }

  arma::Mat<double> data() const {
    arma::Mat<double> out(rows, next_column);
    out.fill(arma::datum::nan);
    for (const auto& v : list.variables) {
      if (v->type == data::intercept) out.col(v->index).ones();
    }
    for (const auto& c : values) out.col(c.first) = arma::Col<double>(c.second);
    return out;
  }
};

}  // namespace mcmc_test
}  // namespace velto

#endif
