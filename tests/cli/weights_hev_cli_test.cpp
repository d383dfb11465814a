// Whole analyses with sampling weights and with heterogeneous residual
// variances, run through the engine as a user runs them.
#include <gtest/gtest.h>

namespace velto {
namespace {}  // namespace
}  // namespace velto
