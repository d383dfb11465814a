#include "sem/models/rstar.hpp"

namespace velto {
namespace sem {

double Rstar::priBeta = 5.0;

}  // namespace sem
}  // namespace velto
