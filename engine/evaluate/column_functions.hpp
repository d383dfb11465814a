#ifndef VELTO_EVALUATE_COLUMN_FUNCTIONS_HPP
#define VELTO_EVALUATE_COLUMN_FUNCTIONS_HPP

// The numeric functions of the expression language, applied to whole columns
// (one value per record) or to single values.

#include "evaluate/cluster_statistics.hpp"
#include "evaluate/column_summaries.hpp"
#include "evaluate/lag.hpp"
#include "evaluate/link_functions.hpp"
#include "evaluate/selection.hpp"
#include "evaluate/yeo_johnson.hpp"

#endif
