/*
 * Copies a covariate model's description into the abstract base, leaving centering_kind and
 * means_kind at their in-class value of 1.
 */
#include "sem/framework/variable.hpp"

namespace velto {
namespace sem {

// Inside the initialisers' parentheses each name means the parameter, not the member; columns
// arrives by value and is moved in.
Variable::Variable(const bool& has_missing, const std::vector<bool>& level_skipped,
                   const std::vector<index_column>& level_predictors,
                   index_column columns, const index_column& data_columns,
                   const unsigned& levels_above, const unsigned& own_level,
                   const bool& nominal, const int& kind)
    : has_missing(has_missing),
      level_skipped(level_skipped),
      level_predictors(level_predictors),
      columns(std::move(columns)),
      data_columns(data_columns),
      levels_above(levels_above),
      own_level(own_level),
      nominal(nominal),
      kind(kind) {}

Variable::~Variable() = default;

}  // namespace sem
}  // namespace velto
