// Imputed data sets of a chain: imputations written back into the observed
// columns, category codes of nominal covariates, and the blocks that the
// switches join to the right.

#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "sem/framework/fakes.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/mcmc_fixtures.hpp"
#include "sem/sampler/outcomes_fixtures.hpp"

namespace velto {
namespace {

using index_column = sem::Variable::index_column;
// Marks a missing cell. NaN is unequal to everything, so the tests look for it with std::isnan and
// not with a comparison.
const double NA = arma::datum::nan;

/// A covariate model whose imputations and latent block are set by the test.
class ImputingFake : public sem_test::FakeVariable {
 public:
  // Public and mutable, so a test can change the imputations between two getData calls and play a
  // later iteration.
  arma::Mat<double> values;
  arma::Mat<double> latent;

  // sem::Variable is a virtual base, so this most derived class has to initialise it itself; the
  // arguments are repeated for FakeVariable and must stay the same in both lists. A nominal model
  // is given three categories, any other model none.
  ImputingFake(bool missing, bool nominal, const index_column& data_columns,
               arma::Mat<double> imputations, arma::Mat<double> latent_block = {})
      : sem::Variable(missing, {false}, {index_column()}, index_column(), data_columns, 0, 0,
                      nominal, nominal ? 3 : 0),
        FakeVariable(missing, {false}, {index_column()}, index_column(), data_columns, 0, 0,
                     nominal, nominal ? 3 : 0),
        values(std::move(imputations)),
        latent(std::move(latent_block)) {}

  arma::Mat<double> uncenteredData() const override { return values; }
  arma::Mat<double> getLatent() const override { return latent; }
};

/// An outcome set whose blocks are constant columns: latent 30, residual 31,
/// predicted 32, defines 33. It imputes column 0 and writes the nominal code
/// 7 into column 3.
class BlockEstimator : public sem_test::FakeEstimator {
 public:
  // Tells the sampler whether defined columns exist. It does not set the width of the block, which
  // is one column whatever the count.
  unsigned n_define_trees = 0;
  arma::uword records;

  explicit BlockEstimator(arma::uword rows) : records(rows) {}

  // Names the working-data columns that the sampler copies into the observed ones for this outcome
  // set, here column 0, which is y.
  index_column indicators() const override {
    log("indicators");
    return index_column{0};
  }
  unsigned n_defines() const override { return count("n_defines", n_define_trees); }
  // Writes into the sampler's output in place. Column 3 is h in the chain below, and 7 is none of
  // its codes, so the tests can tell that this call ran.
  void categorize_nominal(arma::Mat<double>& out, const arma::Mat<double>&) const override {
    log("categorize_nominal");
    out.col(3).fill(7.0);
  }
  arma::Mat<double> latent(const arma::Mat<double>&) const override { return block("latent", 30); }
  arma::Mat<double> residual(const arma::Mat<double>&) const override {
    return block("residual", 31);
  }
  arma::Mat<double> predicted(const arma::Mat<double>&) const override {
    return block("predicted", 32);
  }
  arma::Mat<double> defines(const arma::Mat<double>&) const override {
    return block("defines", 33);
  }

 private:
  // Logs the call and returns one constant column. `records` has to equal the number of rows of
  // the chain, or the block could not be joined to the data.
  arma::Mat<double> block(const char* name, double value) const {
    log(name);
    return arma::Mat<double>(records, 1, arma::fill::value(value));
  }
};

// Four records; y (outcome), x (covariate), g and h (nominal covariates),
// then the intercept. Every covariate is fixed, so the tests install the
// covariate models themselves.
struct data_chain {
  mcmc_test::table t;
  std::unique_ptr<sem::Mcmc> mcmc;

  // Columns are numbered in the order of adding: y 0, x 1, g 2, h 3, intercept 4. The column
  // numbers used below and in the tests rest on this order, and the four before the intercept are
  // the observed ones.
  data_chain() {
    t.add("y", 0)->outcome();
    t.covariate("x", 0, true);
    for (const char* name : {"g", "h"}) {
      auto v = t.add(name, 0, data::nominal);
      v->covariate();
      // A covariate that was not fixed would get a covariate model from the sampler, and the
      // tests' own models would no longer be the first in the list.
      v->fixed(true);
    }
    t.intercept();
    t.set(0, {1, 2, 3, 4});
    t.set(1, {5, 6, 7, 8});
    t.set(2, {1, 2, 3, 1});
    t.set(3, {1, 1, 2, 3});
    mcmc = std::make_unique<sem::Mcmc>(t.list, t.data(), 5, -1, 0.01);
    // Missing cells as the data file had them; the working data hold draws.
    mcmc->observed = arma::Mat<double>{{NA, NA, 1, NA}, {2, 6, 2, NA}, {NA, 7, 3, 2}, {4, NA, 1, NA}};
    // Negative values differ from anything in y's observed column, so a test sees at once whether
    // y came from the working data or from the observed cells.
    mcmc->data.col(0) = arma::Col<double>{-1, -2, -3, -4};
  }

  // The sampler takes ownership. The returned reference stays valid when further models are added,
  // since the vector moves the pointers and not the models, but it must not outlive the chain.
  ImputingFake& add(std::unique_ptr<ImputingFake> model) {
    ImputingFake& ref = *model;
    mcmc->covariate_models.push_back(std::move(model));
    return ref;
  }
  // Replaces any outcome set already there. The reference ends with the set, so it must not be
  // used after outcomes.reset().
  BlockEstimator& outcome_set() {
    auto set = std::make_unique<BlockEstimator>(4);
    BlockEstimator& ref = *set;
    mcmc->outcomes = std::move(set);
    return ref;
  }
};

TEST(McmcData, WithoutSwitchesTheObservedColumnsGetTheCurrentImputations) {
  data_chain c;
  // The model covers all four records, so its values replace the whole of column 1, including the
  // observed 6 and 7.
  ImputingFake& x =
      c.add(std::make_unique<ImputingFake>(true, false, index_column{1}, arma::vec{50, 60, 70, 80}));
  // A complete model's values are never written back.
  c.add(std::make_unique<ImputingFake>(false, false, index_column{0}, arma::vec{9, 9, 9, 9}));

  // Called without arguments, all three switches are off and the result is just the four observed
  // columns.
  const arma::Mat<double> first = c.mcmc->getData();
  ASSERT_EQ(first.n_cols, 4u);
  EXPECT_TRUE(arma::approx_equal(first.col(1), arma::vec{50, 60, 70, 80}, "absdiff", 0.0));
  EXPECT_TRUE(std::isnan(first(0, 0)));  // no outcome set imputes y
  EXPECT_EQ(first(1, 0), 2.0);
  // getData also updates `observed` itself, so the returned matrix and the stored one agree after
  // the call.
  EXPECT_TRUE(arma::approx_equal(c.mcmc->observed.col(1), first.col(1), "absdiff", 0.0));

  // Each call shows the state at its own iteration, and `observed` keeps it.
  x.values = arma::vec{51, 61, 71, 81};
  EXPECT_TRUE(arma::approx_equal(c.mcmc->getData(false, false, false).col(1),
                                 arma::vec{51, 61, 71, 81}, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(c.mcmc->observed.col(1), arma::vec{51, 61, 71, 81}, "absdiff",
                                 0.0));
}

// Indicators turn into a position in the model's category list, and the list is picked by counting
// the nominal models passed so far.
TEST(McmcData, NominalIndicatorsBecomeCategoryCodesAndEveryNominalModelAdvancesTheCount) {
  data_chain c;
  c.mcmc->nominal_columns = {2, 3};
  // The two lists share no value, so the codes written for h show which list was used. If g did
  // not advance the count, h would get 2, 3, 1, 1 in place of 20, 30, 10, 10.
  c.mcmc->nominal_categories = {arma::vec{1, 2, 3}, arma::vec{10, 20, 30}};
  // g is complete: it writes nothing but still takes the first category list.
  c.add(std::make_unique<ImputingFake>(false, true, index_column{2},
                                       arma::Mat<double>(4, 2, arma::fill::ones)));
  // The rows cover the first and second indicator, the reference category with neither set, and a
  // missing indicator.
  const arma::Mat<double> indicators{{1, 0}, {0, 1}, {0, 0}, {NA, 0}};
  ImputingFake& h = c.add(std::make_unique<ImputingFake>(true, true, index_column{3}, indicators));

  const arma::Mat<double> out = c.mcmc->getData();
  // (1, 0) -> entry 1, (0, 1) -> entry 2, (0, 0) and a non-finite code -> entry 0.
  EXPECT_TRUE(arma::approx_equal(out.col(3), arma::vec{20, 30, 10, 10}, "absdiff", 0.0));
  // g keeps its observed codes. Its all-ones indicators would lead past the end of its list if
  // they were converted, so this also shows that they are never looked up.
  EXPECT_TRUE(arma::approx_equal(out.col(2), arma::vec{1, 2, 3, 1}, "absdiff", 0.0));

  // A negative sum is the reference category too.
  h.values =
      arma::Mat<double>{{-1, 0}, {0, 0}, {0, 0}, {0, 0}};
  // The indicators (-1, 0) sum to -1, which gives entry 0 of h's list, that is 10, and not a
  // position before its start.
  EXPECT_EQ(c.mcmc->getData()(0, 3), 10.0);
}

// A position is the first indicator plus twice the second. (1, 1) gives 3, past the last entry 2
// of a three-category list; (0, 1) gives 2, past the last entry 1 of a two-category list. In the
// last row the position is 0, but there is no list to look in.
TEST(McmcData, ANominalCodePastTheCategoryListIsRefused) {
  struct row {
    const char* what;
    arma::Mat<double> indicators;
    std::vector<arma::vec> categories;
  };
  const std::vector<row> rows = {
      {"both indicators set", arma::Mat<double>{{1, 1}, {0, 0}, {0, 0}, {0, 0}},
       {arma::vec{1, 2, 3}}},
      {"more indicators than categories", arma::Mat<double>{{0, 0}, {0, 1}, {0, 0}, {0, 0}},
       {arma::vec{1, 2}}},
      {"no category list for the model", arma::Mat<double>(4, 2, arma::fill::zeros), {}},
  };
  for (const row& r : rows) {
    data_chain c;
    c.mcmc->nominal_categories = r.categories;
    // Keeps the column list as long as the category list, so the third row has neither a column
    // nor categories for its model.
    c.mcmc->nominal_columns.assign(r.categories.size(), 3);
    c.add(std::make_unique<ImputingFake>(true, true, index_column{3}, r.indicators));
    EXPECT_THROW(c.mcmc->getData(), error_debug) << r.what;
  }
}

// The joined order is latent, residual, predicted, defined, which differs from the order of
// getData's arguments: latent, predicted, residual.
TEST(McmcData, SwitchesJoinLatentResidualPredictedAndDefinedColumnsInThatOrder) {
  struct row {
    bool outcomes, latent, predicted, residual;
    unsigned defines;
    std::vector<double> extra;  // first record of the joined columns
  };
  // Defined columns have no switch: they appear as soon as the count is above 0. Without an
  // outcome set, the residual and predicted switches add nothing, and the latent switch still
  // brings the covariate model's 39.
  const std::vector<row> rows = {
      {true, false, false, false, 0, {}},
      {true, false, false, false, 2, {33}},
      {true, true, false, false, 0, {30, 39}},
      {true, false, true, false, 0, {32}},
      {true, false, false, true, 0, {31}},
      {true, true, true, true, 1, {30, 39, 31, 32, 33}},
      {false, false, false, false, 0, {}},
      {false, true, true, true, 0, {39}},
      {false, false, true, true, 0, {}},
  };
  for (const row& r : rows) {
    data_chain c;
    c.add(std::make_unique<ImputingFake>(true, false, index_column{1}, arma::vec{50, 60, 70, 80},
                                         arma::vec{39, 39, 39, 39}));
    // Two defines still give a single 33, because the fake's block has one column for any count.
    if (r.outcomes) c.outcome_set().n_define_trees = r.defines;
    const std::string what = "outcomes " + std::to_string(r.outcomes) + ", latent " +
                             std::to_string(r.latent) + ", predicted " +
                             std::to_string(r.predicted) + ", residual " +
                             std::to_string(r.residual) + ", defines " +
                             std::to_string(r.defines);

    const arma::Mat<double> out = c.mcmc->getData(r.latent, r.predicted, r.residual);
    ASSERT_EQ(out.n_rows, 4u) << what;
    // Four observed columns come first, so the joined ones start at column 4.
    ASSERT_EQ(out.n_cols, 4u + r.extra.size()) << what;
    for (std::size_t k = 0; k < r.extra.size(); ++k) EXPECT_EQ(out(0, 4 + k), r.extra[k]) << what;
    // The outcome set's imputations and nominal codes reach the observed columns.
    if (r.outcomes) {
      // The whole column is copied from the working data, so even the observed 2 in the second
      // record becomes -2.
      EXPECT_TRUE(arma::approx_equal(out.col(0), arma::vec{-1, -2, -3, -4}, "absdiff", 0.0))
          << what;
      EXPECT_TRUE(arma::all(out.col(3) == 7.0)) << what;
    } else {
      EXPECT_TRUE(std::isnan(out(0, 0))) << what;
    }
    // The covariate model's imputations arrive under every combination, with or without an outcome
    // set.
    EXPECT_EQ(out(0, 1), 50.0) << what;
  }
}

// The outcome side comes first, then the covariate models as they were added: 1 + 2 + 0 + 1 = 4
// columns. A model with an empty block takes no place.
TEST(McmcData, LatentBlockJoinsTheOutcomeSideAndEachCovariateModelInOrder) {
  data_chain c;
  c.outcome_set();
  c.add(std::make_unique<ImputingFake>(false, false, index_column{1}, arma::vec(4),
                                       arma::Mat<double>(4, 2, arma::fill::value(40.0))));
  c.add(std::make_unique<ImputingFake>(false, false, index_column{1}, arma::vec(4)));  // no block
  c.add(std::make_unique<ImputingFake>(false, false, index_column{1}, arma::vec(4),
                                       arma::vec{41, 42, 43, 44}));
  const arma::Mat<double> latent = c.mcmc->getLatent();
  ASSERT_EQ(latent.n_cols, 4u);
  // The last record is used because the third model's values differ by row: 44 there shows that
  // the rows were not shifted.
  EXPECT_TRUE(arma::approx_equal(latent.row(3), arma::rowvec{30, 40, 40, 44}, "absdiff", 0.0));

  c.mcmc->outcomes.reset();
  EXPECT_EQ(c.mcmc->getLatent().n_cols, 3u);
}

// The chain has four records. The first case returns three imputations, the second a latent block
// of two rows.
TEST(McmcData, ABlockOfAnotherLengthIsAnInternalFailure) {
  data_chain c;
  c.add(std::make_unique<ImputingFake>(true, false, index_column{1}, arma::vec{1, 2, 3}));
  EXPECT_THROW(c.mcmc->getData(), error_debug);

  data_chain d;
  d.add(std::make_unique<ImputingFake>(false, false, index_column{1}, arma::vec(4),
                                       arma::vec{1, 2}));
  // This model is complete, so its imputations are not used. The latent switch has to be on for
  // the short block to be reached at all.
  EXPECT_THROW(d.mcmc->getData(true, false, false), error_debug);
}

}  // namespace
}  // namespace velto

// ---- a chain with normal outcome models --------------------------------------

namespace velto {
namespace {

// Column of a data set by its name.
arma::Col<double> named(const arma::Mat<double>& data, const std::vector<std::string>& names,
                        const std::string& name) {
  // An unknown name throws, since using the end position as a column number would hide the wrong
  // name behind an index error.
  const auto at = std::find(names.begin(), names.end(), name);
  if (at == names.end()) throw std::out_of_range("no column " + name);
  return data.col(static_cast<arma::uword>(at - names.begin()));
}

// Names and data come from two separate methods that must agree on which blocks exist and in what
// order; real normal outcome models stand behind both here.
TEST(McmcDataWithNormalModels, NamesMatchTheColumnsForEverySwitchCombination) {
  struct row {
    bool two_levels;
    const char* statement;
    std::vector<std::string> extra;  // all three switches
  };
  // The second statement has a random intercept, which adds the latent column y[ID]. With one
  // level there is none, so the latent switch adds nothing to the tail.
  const std::vector<row> rows = {
      {false, "y ~ x", {"y.residual", "y.predicted", "d"}},
      {true, "y ~ x | 1", {"y[ID]", "y.residual", "y.predicted", "d"}},
  };
  for (const row& r : rows) {
    // y is missing in the second and fifth records, so the later check for NaN can fail if
    // imputations do not arrive. x is complete.
    const std::vector<double> y{1, NA, 3, 2, NA, 5, 4, 6};
    sem_test::columns values{{"y", y}, {"x", {0.5, 1, -1, 2, 0, 1.5, -0.5, 3}}};
    if (r.two_levels) values["ID"] = {1, 1, 1, 2, 2, 2, 3, 3};
    // Data columns only before the intercept, as the script reader leaves them.
    model_test::variables v;
    if (r.two_levels) v.add("ID", 0, data::identifier);
    // Level 0 is the highest level. With clusters the records are therefore at level 1, and
    // without clusters at level 0.
    v.add("y", r.two_levels ? 1 : 0);
    v.add("x", r.two_levels ? 1 : 0);
    model_test::add_intercept(v);
    v.list.update_id();
    sem_test::outcome_chain c(std::move(v), {r.statement}, values);
    c.list.add_define(block::one_model("d = x * 2", ""), c.v.list);
    // Fixed before sample(), so that x needs no covariate model and its values stay as given.
    c.v["x"]->fixed(true);
    c.sample();
    c.mcmc->addOutcomes(c.v.list, c.list, c.priors);

    for (int bits = 0; bits < 8; ++bits) {
      // Bit 1 is latent, bit 2 predicted and bit 4 residual, so 5 asks for latent and residual.
      // The eight values cover every combination.
      const bool latent = bits & 1, predicted = bits & 2, residual = bits & 4;
      const std::vector<std::string> names =
          c.mcmc->dataNames(c.v.list, c.list, latent, predicted, residual);
      const arma::Mat<double> data = c.mcmc->getData(latent, predicted, residual);
      EXPECT_EQ(data.n_cols, names.size()) << r.statement << ", switches " << bits;
    }

    const std::vector<std::string> names = c.mcmc->dataNames(c.v.list, c.list, true, true, true);
    const arma::Mat<double> data = c.mcmc->getData(true, true, true);
    // Guards the iterator arithmetic below, which would step before the beginning if there were
    // fewer names than expected.
    ASSERT_GE(names.size(), r.extra.size());
    EXPECT_EQ(std::vector<std::string>(names.end() - static_cast<long>(r.extra.size()), names.end()),
              r.extra)
        << r.statement;
    // The outcome is imputed everywhere, and each block sits under its own name.
    const arma::Col<double> imputed = named(data, names, "y");
    EXPECT_FALSE(imputed.has_nan()) << r.statement;
    // Holds within one data set, as y, its residual and its prediction then belong to the same
    // draw. Mixing columns from different iterations would break it, and so would swapped names.
    EXPECT_TRUE(arma::approx_equal(named(data, names, "y.residual") +
                                       named(data, names, "y.predicted"),
                                   imputed, "absdiff", 1e-9))
        << r.statement;
    EXPECT_TRUE(arma::approx_equal(named(data, names, "d"), 2.0 * named(data, names, "x"),
                                   "absdiff", 1e-12))
        << r.statement;
  }
}

}  // namespace
}  // namespace velto
