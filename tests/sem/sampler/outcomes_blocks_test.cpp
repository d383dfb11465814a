// The residual blocks of the outcome set: the class each block list builds
// or the text of the class still missing, the fixed variances it hands over,
// the attachment to the members and the refusals of the construction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "model/model_list_test_support.hpp"
#include "model/model_reader_support.hpp"
#include "sem/models/block/multi_scale.hpp"
#include "sem/models/block/multi_struct.hpp"
#include "sem/models/block/multi_unstruct.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"

namespace velto {
namespace {

using model_test::thrown;
using sem_test::columns;
using sem_test::outcome_chain;

const double nan = std::numeric_limits<double>::quiet_NaN();

/// n records of y, z, b01 and the fixed predictor fx.
columns records(std::size_t n) {
  columns c{{"y", {}}, {"z", {}}, {"fx", {}}, {"b01", {}}};
  for (std::size_t i = 0; i < n; ++i) {
    c["y"].push_back(std::sin(1.0 + i));
    c["z"].push_back(std::cos(2.0 * i));
    c["fx"].push_back(static_cast<double>(i % 3));
    c["b01"].push_back(static_cast<double>(i % 2));
  }
  c["y"][1] = nan;
  return c;
}

/// The chain over `statements`, without the readers' model of the fixtures'
/// latent variable.
std::unique_ptr<outcome_chain> chain_of(const std::vector<std::string>& statements,
                                        std::size_t n = 12) {
  auto chain = std::make_unique<outcome_chain>(model_test::single_level(),
                                               std::vector<std::string>{}, records(n));
  chain->list = model_test::read(chain->v, statements);
  auto& models = chain->list.models;
  models.erase(std::remove_if(models.begin(), models.end(),
                              [](const Model& m) { return m.kind() == data::latent; }),
               models.end());
  return chain;
}

/// The position of the list's block model.
std::size_t block_position(const ModelList& list) {
  for (std::size_t k = 0; k < list.models.size(); ++k)
    if (list.models[k].kind() == data::multi_marker) return k;
  throw std::runtime_error("no block in the list");
}

TEST(OutcomesBlocks, ListsChooseTheBlockClass) {
  struct row {
    const char* what;
    std::vector<std::string> statements;
    bool weighted;  ///< the block model's link set to weighted by hand
    std::string expected;
  };
  const std::string missing = "internal error: The outcome model sem::";
  const std::vector<row> rows = {
      {"unstructured", {"y ~ fx", "z ~ fx", "y <-> z"}, false, "no error"},
      {"fixed correlation", {"y ~ fx", "z ~ fx", "y <-> z@0.3"}, false, "no error"},
      // The weighted class asks the sampler for weights, which this run lacks.
      {"weighted fixed correlation", {"y ~ fx", "z ~ fx", "y <-> z@0.3"}, true,
       "ERROR: Cannot use sampling weights when none have been set."},
      {"variance model", {"y ~ fx", "z ~ fx", "y <-> z", "var(y) ~ fx"}, false, "no error"},
      {"weighted variance model", {"y ~ fx", "z ~ fx", "y <-> z", "var(y) ~ fx"}, true,
       "internal error: MultiScale models do not support weights."},
      // The location-scale block has no fixed correlations: refused, not sampled as free.
      {"variance model, fixed correlation", {"y ~ fx", "z ~ fx", "y <-> z@0.3", "var(y) ~ fx"},
       false,
       "ERROR: A residual correlation cannot be fixed when an outcome of its block has a "
       "variance model.\n"
       "       Leave the correlation free or remove the variance model."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    auto chain = chain_of(r.statements);
    const std::size_t b = block_position(chain->list);
    if (r.weighted) chain->list.models[b].link = model::link_weighted;
    std::unique_ptr<sem::Outcomes> set;
    EXPECT_EQ(thrown([&] { set = chain->build(); }), r.expected);
    if (!set) continue;
    if (std::string(r.what) == "variance model") {
      const auto scale = std::dynamic_pointer_cast<sem::MultiScale>(set->models[b]);
      ASSERT_TRUE(scale);
      for (const auto& member : scale->members) EXPECT_EQ(member->multi, scale);
      ASSERT_NE(scale->log_scales[0], nullptr);
      continue;
    }
    const auto block = std::dynamic_pointer_cast<sem::MultiBlock>(set->models[b]);
    ASSERT_TRUE(block);
    const auto structured = std::dynamic_pointer_cast<sem::MultiStruct>(block);
    EXPECT_EQ(static_cast<bool>(structured), r.statements.back() == "y <-> z@0.3");
    if (structured) {
      EXPECT_DOUBLE_EQ(structured->fixed_correlation(0, 1), 0.3);
      EXPECT_DOUBLE_EQ(structured->correlation(0, 1), 0.3);
    } else {
      EXPECT_TRUE(std::dynamic_pointer_cast<sem::MultiUnstruct>(block));
    }
    for (const auto& member : block->members) EXPECT_EQ(member->multi, block);
    EXPECT_EQ(block->own_level, 0u);
  }
}

TEST(OutcomesBlocks, FixedAndOrdinalVariancesAreHandedToTheBlock) {
  struct row {
    const char* what;
    std::vector<std::string> statements;
    const char* fixed;  ///< the member whose variance is fixed
    double value;
  };
  const std::vector<row> rows = {
      {"fixed variance", {"y ~ fx", "z ~ fx", "y <-> z", "y ~~ y@2"}, "y", 2.0},
      {"ordinal member", {"y ~ fx", "b01 ~ fx", "y <-> b01"}, "b01", 1.0},
      // The structured block never rescales: the member must start at its value.
      {"fixed variance, fixed correlation", {"y ~ fx", "z ~ fx", "y <-> z@0.3", "y ~~ y@2"},
       "y", 2.0},
      {"ordinal member, fixed correlation", {"y ~ fx", "b01 ~ fx", "y <-> b01@0.3"}, "b01", 1.0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    auto chain = chain_of(r.statements);
    const std::size_t b = block_position(chain->list);
    auto set = chain->build();
    const auto block = std::dynamic_pointer_cast<sem::MultiBlock>(set->models[b]);
    ASSERT_TRUE(block);
    EXPECT_EQ(static_cast<bool>(std::dynamic_pointer_cast<sem::MultiStruct>(block)),
              std::string(r.what).find("fixed correlation") != std::string::npos);
    std::size_t own = 0;
    while (chain->list.models[own].outcomes.front().variable != chain->v[r.fixed]) ++own;
    const auto at = std::find(block->members.begin(), block->members.end(), set->models[own]);
    ASSERT_NE(at, block->members.end());
    const arma::uword k = static_cast<arma::uword>(at - block->members.begin());
    ASSERT_EQ(block->fixed_var_positions.n_elem, 1u);
    EXPECT_EQ(block->fixed_var_positions[0], k);
    EXPECT_EQ(block->fixed_var_values[0], r.value);
    block->draw(chain->mcmc->data);
    const arma::uword i = block->fixed_var_positions[0];
    EXPECT_DOUBLE_EQ(block->sigma(i, i), r.value);
    EXPECT_DOUBLE_EQ(block->members[i]->params()[0], r.value);
  }
}

TEST(OutcomesBlocks, ConstructionRefusals) {
  const char* const computed =
      "ERROR: Cannot set variances to a computed parameter with multivariate models.\n"
      "       Phantom variable correlations are required.\n"
      "       Set 'OPTIONS: use_phantom;' and rerun the model.";
  {
    auto chain = chain_of({"y ~ fx", "z ~ fx", "y <-> z", "y ~~ y@v"});
    chain->list.add_computation("v = 2 * 1.5");
    EXPECT_EQ(thrown([&] { chain->build(); }), computed);
  }
  // Under the default prior (code 2) two outcomes need five records.
  EXPECT_EQ(thrown([&] { chain_of({"y ~ fx", "z ~ fx", "y <-> z"}, 4)->build(); }),
            "ERROR: Too few level-1 units (4) for the residual covariance matrix of 2 outcomes.\n"
            "       The residual-variance prior in use needs at least 5; use prior1resvar in "
            "OPTIONS.");
  EXPECT_EQ(thrown([&] { chain_of({"y ~ fx", "z ~ fx", "y <-> z"}, 5)->build(); }), "no error");
}

// Block and members hold each other while the set lives; the set's end, or a
// construction that fails after the block was built, frees them.
TEST(OutcomesBlocks, BlockAndMembersEndWithTheSet) {
  auto chain = chain_of({"y ~ fx", "z ~ fx", "y <-> z"});
  const std::size_t b = block_position(chain->list);
  std::weak_ptr<sem::estimator::Outcome> block, member;
  {
    auto set = chain->build();
    block = set->models[b];
    member = set->models[b == 0 ? 1 : 0];
    ASSERT_TRUE(member.lock()->multi);
  }
  EXPECT_TRUE(block.expired());
  EXPECT_TRUE(member.expired());

  // A label shared by the members' residual variances is refused by the block.
  auto refused = chain_of({"y ~ fx", "z ~ fx", "y <-> z", "y ~~ y@v", "z ~~ z@v"});
  sem::Mcmc& mcmc = refused->sample();
  static_cast<void>(mcmc);
  EXPECT_EQ(thrown([&] { refused->build(); }),
            "ERROR: Cannot specify priors or constraints for variances in multivariate models.\n"
            "       Phantom variable correlations are required.\n"
            "       Set 'OPTIONS: use_phantom;' and rerun the model.");
}

}  // namespace
}  // namespace velto
