// Residual correlations of a multivariate block. The block's members (its
// fixed terms) are the rows and columns of its correlation matrix; each
// correlation term names its pair by a phantom correlation name, which is
// matched against the members' unshortened names in either order and
// ignoring case.

#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/variable_type.hpp"
#include "model/correlation.hpp"
#include "model/model.hpp"

#include <algorithm>
#include <cstddef>

namespace velto {

namespace {

const char* const not_a_block = "Cannot find correlation for non multivariate.";

/// The correlation term joins members `a` and `b`, written in either order.
bool joins(const std::string& decoded, const model::anyVariable& a, const model::anyVariable& b) {
  const std::string first = a.fullname_noModifer();
  const std::string second = b.fullname_noModifer();
  return iequals(decoded, first + " <-> " + second) || iequals(decoded, second + " <-> " + first);
}

}  // namespace

std::string Model::correlationParse(const Model& model) {
  // The label, or the value the correlation is fixed at; a start value alone
  // shows nothing.
  return sem::correlationParse(model.name()) + model.residualVariance.name();
}

int Model::find_correlation(const model::parameter& p) const {
  if (kind() != data::multi_marker) throw error_debug(not_a_block);
  const model::anyVariable* found = nullptr;
  for (const model::anyVariable& term : random) {
    if (!(term.param == p)) continue;
    if (found != nullptr) {
      throw error("ERROR: Cannot specify correlation constraints.\n"
                  "       the parameter labeled '" +
                  p.label() +
                  "' was used\n"
                  "       more than once.");
    }
    found = &term;
  }
  if (found == nullptr) return -1;

  // Members are sorted by their current names, phantom names keep the names
  // as typed, so the pair may be written in either order.
  const std::string decoded = sem::correlationParse(found->name());
  const std::size_t n = fixed.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (joins(decoded, fixed[j], fixed[i])) return static_cast<int>(j + i * n);
    }
  }
  throw error_debug("Unable to find correlation parameter in multi.");
}

std::pair<std::vector<unsigned>, std::vector<double>> Model::fixed_correlations() const {
  if (kind() != data::multi_marker) throw error_debug(not_a_block);
  std::pair<std::vector<unsigned>, std::vector<double>> result;
  for (const model::anyVariable& term : random) {
    if (term.param.isEmpty || term.param.isEstimated) continue;
    if (fixed.empty()) throw error_debug("Unable to find correlation.");
    const std::string decoded = sem::correlationParse(term.name());
    unsigned pair = 0;
    bool matched = false;
    for (std::size_t a = 0; a < fixed.size() && !matched; ++a) {
      for (std::size_t b = a + 1; b < fixed.size(); ++b, ++pair) {
        if (joins(decoded, fixed[a], fixed[b])) {
          matched = true;
          break;
        }
      }
    }
    if (!matched) throw error_debug("Unable to find correlation.");
    result.first.push_back(pair);
    result.second.push_back(term.param.fixedValue);
  }
  return result;
}

std::vector<std::pair<std::string, std::string>> Model::nonzero_correlations() const {
  if (kind() != data::multi_marker) throw error_debug(not_a_block);
  const std::pair<std::vector<unsigned>, std::vector<double>> fixedAt = fixed_correlations();
  std::vector<std::pair<std::string, std::string>> names;
  unsigned pair = 0;
  for (std::size_t a = 0; a < fixed.size(); ++a) {
    for (std::size_t b = a + 1; b < fixed.size(); ++b, ++pair) {
      const auto at = std::find(fixedAt.first.begin(), fixedAt.first.end(), pair);
      if (at != fixedAt.first.end() &&
          fixedAt.second[static_cast<std::size_t>(at - fixedAt.first.begin())] == 0.0) {
        continue;
      }
      names.emplace_back(fixed[a].name(), fixed[b].name());
    }
  }
  return names;
}

std::vector<model::parameter> Model::multi_fixed_parameters() const {
  std::vector<std::string> decoded;
  decoded.reserve(random.size());
  for (const model::anyVariable& term : random) {
    decoded.push_back(sem::correlationParse(term.name()));
  }
  std::vector<model::parameter> params;
  for (std::size_t a = 0; a < fixed.size(); ++a) {
    for (std::size_t b = a + 1; b < fixed.size(); ++b) {
      model::parameter p;
      for (std::size_t t = 0; t < random.size(); ++t) {
        if (joins(decoded[t], fixed[a], fixed[b])) {
          p = random[t].param;
          break;
        }
      }
      params.push_back(p);
    }
  }
  return params;
}

}  // namespace velto
