#include "sem/framework/log_scale.hpp"

namespace velto {
namespace sem {

double LogScale::trunc_point = -6.0;

}  // namespace sem
}  // namespace velto
