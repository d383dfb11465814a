/*
 * Sets the starting values: all clean-up steps run and first loadings stay fixed.
 */
#include "model/defaults.hpp"

namespace velto {
namespace sem {

bool defaults::reduce_models = true;
bool defaults::optimize_models = true;
bool defaults::sort_models = true;
bool defaults::freeloadings = false;

}  // namespace sem
}  // namespace velto
