#include <gtest/gtest.h>

namespace velto {
namespace {}  // namespace
}  // namespace velto
