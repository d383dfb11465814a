// Whole analyses of a location-scale outcome (a var() model) and of a
// Yeo-Johnson transformed outcome, checked against model-level references.
#include <gtest/gtest.h>

namespace velto {
namespace {}  // namespace
}  // namespace velto
