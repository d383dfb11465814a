#include "sem/models/logistic.hpp"

namespace velto {
namespace sem {

double Logistic::priBeta = 5.0;

}  // namespace sem
}  // namespace velto
