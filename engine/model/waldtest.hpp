#ifndef VELTO_MODEL_WALDTEST_HPP
#define VELTO_MODEL_WALDTEST_HPP

#include "core/error.hpp"
#include "model/constraint.hpp"
#include "model/difference.hpp"
#include "model/model_list.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace velto {
namespace model {

/// One WALDTEST command: the model differences of its restricted models and
/// the equalities of its parameter equations, which together give the rows
/// the Wald statistic tests.
class waldtest {
 public:
  std::vector<difference> differences;
  std::vector<constraint> constraints;

  /// The error for a WALDTEST statement that has none of the accepted forms;
  /// the caller throws it.
  static velto::error error(const std::string& statement);

  /// Sets the estimate span of every difference from the full list.
  /// `error_debug` "No model found for wald test" when a full model is
  /// not in it.
  void set_spans(const ModelList& full_list);
  /// Adds the constraints of one equation "a b = c d" between labels and
  /// values; a label no difference holds yet pulls in the model(s) of the
  /// full list that carry it, each minus itself.
  void add_constraints(const std::string& equation, const ModelList& full_list);
  /// The rows of every difference in order, then one row per constraint.
  std::vector<contrast> contrasts() const;

  /// Lists of the full and of the restricted models, in the order of the
  /// differences, with their own block and defines tables.
  ModelList full() const;
  ModelList restricted() const;

  /// Numbered listings for the report, each closed by an empty line.
  void print_full(std::FILE* out) const;
  void print_restricted(std::FILE* out) const;
  void print_constraints(std::FILE* out) const;

 private:
  /// The estimate index of a label, adding self-differences when no
  /// difference holds it yet.
  std::int32_t locate(const std::string& label, const std::string& equation,
                      const ModelList& full_list);
};

}  // namespace model
}  // namespace velto

#endif
