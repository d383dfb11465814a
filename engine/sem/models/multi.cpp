#include "sem/models/multi.hpp"

namespace velto {
namespace sem {

std::int32_t Multi::max_iter = 1000;

}  // namespace sem
}  // namespace velto
