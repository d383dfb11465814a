#include "sem/models/ordinal.hpp"

namespace velto {
namespace sem {

double Ordinal::priBeta = 5.0;

}  // namespace sem
}  // namespace velto
