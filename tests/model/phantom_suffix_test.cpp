// The phantom variable of a correlation with a cluster mean ("y.mean <-> w")
// has a name that ends in ".mean"; it is its own variable, never the mean of
// the phantom of "y <-> w".
#include "model/model_reader.hpp"
#include "model/model_reader_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

TEST(PhantomSuffix, CorrelationsOfAVariableAndItsMeanKeepTwoPhantoms) {
  const std::vector<std::vector<std::string>> orders = {
      {"y y.mean <-> w"}, {"y.mean y <-> w"}, {"y <-> w", "y.mean <-> w"}};
  for (const std::vector<std::string>& statements : orders) {
    const model_test::switches no_blocks(true, false, true, false);
    model_test::variables v = model_test::two_level();
    const ModelList list = model_test::read(v, statements);
    for (const char* name : {"w#cor#y", "w#cor#y.mean"}) {
      const auto phantom = v.list.find(name);
      ASSERT_TRUE(phantom) << name;
      // Loaded by the two models it correlates, and by no other.
      int loaded = 0;
      for (const Model& m : list.models) {
        for (const model::anyVariable& term : m.phantom) {
          if (term.variable != phantom) continue;
          ++loaded;
          EXPECT_EQ(term.modelType, model::type::phantom) << name;
        }
      }
      EXPECT_EQ(loaded, 2) << name << " in " << statements.back();
    }
  }
}

}  // namespace
}  // namespace velto
