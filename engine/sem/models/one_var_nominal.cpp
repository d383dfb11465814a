#include "sem/models/one_var_nominal.hpp"

namespace velto {
namespace sem {

double OneVarNominal::muPrior = 5.0;

}  // namespace sem
}  // namespace velto
