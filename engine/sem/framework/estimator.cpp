/*
 * Defines the process-wide estimator switches, both on by default.
 */
#include "sem/framework/estimator.hpp"

namespace velto {
namespace sem {

bool Estimator::use_autosolver = true;
bool Estimator::optimize_draws = true;

Estimator::~Estimator() = default;

}  // namespace sem
}  // namespace velto
