// The starting-value header declares the nested namespace `sem::sem`; the
// model interfaces must compile when it comes first.
#include "sem/framework/starts.hpp"
// clang-format off
#include "sem/framework/log_scale.hpp"
#include "sem/framework/outcome.hpp"
// clang-format on

#include <gtest/gtest.h>

TEST(FrameworkHeaders, CompileAfterTheStartingValueHeader) { SUCCEED(); }
