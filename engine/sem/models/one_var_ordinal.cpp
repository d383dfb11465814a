#include "sem/models/one_var_ordinal.hpp"

namespace velto {
namespace sem {

double OneVarOrdinal::muPrior = 5.0;

}  // namespace sem
}  // namespace velto
