// Conjugate solvers of drawn variables: which models get one, with which
// factors, and that draws through them match the models' own samplers.

#include <gtest/gtest.h>

namespace velto {
namespace {}  // namespace
}  // namespace velto
