#include "sem/framework/constraint.hpp"

namespace velto {
namespace sem {
namespace estimator {

bool constraint::print_debug = false;

}  // namespace estimator
}  // namespace sem
}  // namespace velto
