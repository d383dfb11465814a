#include "sem/framework/tune_results.hpp"

namespace velto {
namespace sem {

bool tune_results::print_debug = false;

}  // namespace sem
}  // namespace velto
