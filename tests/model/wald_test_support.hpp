#ifndef VELTO_TESTS_MODEL_WALD_TEST_SUPPORT_HPP
#define VELTO_TESTS_MODEL_WALD_TEST_SUPPORT_HPP

// Short forms of what a Wald test holds, and the row layout of the chain's
// parameter vector that its estimate indexes point into.

#include "core/variable_type.hpp"
#include "model/constraint.hpp"
#include "model/fixtures.hpp"
#include "model/model_list.hpp"
#include "model/parameter.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace velto {
namespace wald_test {

/// One mark per tested parameter: "." left as it is, "@label" kept under the
/// label, the value when restricted to it.
inline std::string shown(const std::vector<model::parameter>& parameters) {
  std::string out;
  for (const model::parameter& p : parameters) {
    if (!out.empty()) out += ' ';
    if (!p.isEstimated) {
      out += p.valueStr();
    } else if (p.isLabelled) {
      out += "@" + p.label();
    } else {
      out += p.isEmpty ? "." : "?";
    }
  }
  return out;
}

/// "index:coefficient ... = value" with "(no value)" when the flag is clear.
inline std::string shown(const model::contrast& row) {
  std::string out;
  for (const auto& pair : row.coefficients) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%u:%g ", pair.first, pair.second);
    out += buffer;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "= %g", row.value);
  return out + (row.hasValue ? buffer : "(no value)");
}

inline std::vector<std::string> shown(const std::vector<model::contrast>& rows) {
  std::vector<std::string> out;
  for (const model::contrast& row : rows) out.push_back(shown(row));
  return out;
}

/// The rows of the chain's parameter vector, each named "model index: label":
/// in list order, one row for a phantom correlation or a PARAMETER statement;
/// for every other model, per outcome category (the dummy codes of a nominal
/// outcome), its parameter, standardized and R-squared labels; the PARAMETER
/// computations last, one row each.
inline std::vector<std::string> parameter_vector(const ModelList& list) {
  std::vector<std::string> rows, computed;
  for (std::size_t i = 0; i < list.models.size(); ++i) {
    const Model& m = list.models[i];
    const std::string at = std::to_string(i) + ": ";
    const int kind = m.kind();
    if (kind == data::phantom || kind == data::parameter) {
      rows.push_back(at + m.parameters().front());
      continue;
    }
    if (kind == data::computation) {
      computed.push_back(at + m.parameters().front());
      continue;
    }
    const std::size_t categories =
        kind == data::nominal ? m.outcomes.front().variable->names().size() : 1;
    for (std::size_t c = 0; c < categories; ++c) {
      for (const auto& labels : {m.parameters(), m.standardized(), m.rsquare()}) {
        for (const std::string& label : labels) rows.push_back(at + label);
      }
    }
  }
  rows.insert(rows.end(), computed.begin(), computed.end());
  return rows;
}

/// A multivariate block of the members, its pair correlations given as
/// "a#cor#b" phantom variables with a coefficient label ("" for none).
inline Model block_of(model_test::variables& v, const std::vector<std::string>& members,
                      const std::vector<std::pair<std::string, std::string>>& correlations) {
  Model block(model::anyVariable(data::variable::_multi, model::multivariate));
  for (const std::string& name : members) block.fixed.emplace_back(v[name], model::plain);
  for (const auto& c : correlations) {
    v.list.add_phantom(c.first, 0);
    if (c.second.empty()) {
      block.random.emplace_back(v[c.first], model::phantom);
    } else {
      block.random.emplace_back(v[c.first], model::phantom, data::modifier(), c.second);
    }
  }
  block.levels = 0;
  return block;
}

/// A model whose only outcome is a new variable of `type` (a phantom
/// correlation, a PARAMETER statement or computation).
inline Model stand_in(model_test::variables& v, const std::string& name, data::type type,
                      model::type term) {
  Model m(model::anyVariable(v.add(name, 0, type), term));
  m.levels = 0;
  return m;
}

/// What `print` writes to a file.
template <class F>
std::string printed(F&& print) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  print(out);
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

}  // namespace wald_test
}  // namespace velto

#endif
