/*
 * Checks the read-only accessors and the debug output of `sem::Mcmc` without running a draw. Tests
 * build a `sampler` on four records, push `ParamsFake` covariate models into it and, where needed,
 * install a `FakeEstimator` as the outcome set. The accessors are then compared with the fakes'
 * fixed answers, and the outcome fake's call log shows which questions reached it. Where both
 * states matter, the checks without an outcome set come first, because nothing here removes it
 * again.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sem/framework/fakes.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/mcmc_fixtures.hpp"

namespace velto {
namespace {

using mcmc_test::table;
using sem_test::FakeEstimator;
using sem_test::FakeVariable;
using sem_test::index_column;

/// A covariate model of one data column with the given kind and parameters.
class ParamsFake : public FakeVariable {
 public:
  arma::Col<double> values;
  // Set independently of the length of `values`, so a test can tell the estimated count from the
  // full one.
  unsigned estimated;

  // `Variable` is a virtual base, so this most derived class has to initialise it itself; whatever
  // `FakeVariable` passes up to it is ignored. Keep the two argument lists the same.
  ParamsFake(arma::uword data_column, int model_kind, arma::Col<double> params_column,
             unsigned n_estimated)
      : Variable(false, {}, {}, index_column{0}, index_column{data_column}, 0, 0, false,
                 model_kind),
        FakeVariable(false, {}, {}, index_column{0}, index_column{data_column}, 0, 0, false,
                     model_kind),
        values(std::move(params_column)),
        estimated(n_estimated) {}

  arma::Col<double> params() const override { return values; }
  unsigned numParams() const override { return static_cast<unsigned>(values.n_elem); }
  unsigned n_estimated() const override { return estimated; }
  // Writes no newline: the one after "model of 3" in the expected dump comes from the sampler's
  // own output.
  void print_debug(std::ostream& os) const override { os << "model of " << data_columns(0); }
};

/// Four records of y and a fixed predictor: a sampler without covariate
/// models, to which tests add fakes; `weighted` adds sampling weights.
table four_records(bool weighted) {
  table t;
  t.set(t.add("y", 0), {1, 2, 3, 4});
  t.set(t.covariate("fx", 0, true), {0, 1, 0, 1});
  if (weighted) t.set(t.add("wt", 0, data::weight), {1, 1, 2, 4});
  t.intercept();
  return t;
}

// `t` must stay declared before `mcmc`: members are initialised in declaration order, and `mcmc`
// is built from `t`.
struct sampler {
  table t;
  sem::Mcmc mcmc;
  explicit sampler(bool weighted = false)
      : t(four_records(weighted)), mcmc(t.list, t.data(), 5, -1, 0.01) {}

  // Appends, so the order of calls is the model order. The reference is taken before the move,
  // which leaves `model` null.
  ParamsFake& add(arma::uword column, int kind, arma::Col<double> params, unsigned estimated) {
    auto model = std::make_unique<ParamsFake>(column, kind, std::move(params), estimated);
    ParamsFake& added = *model;
    mcmc.covariate_models.push_back(std::move(model));
    return added;
  }
  // Each call installs a new fake with its own call log and destroys the previous one, so a
  // reference from an earlier call must not be used afterwards.
  FakeEstimator& outcomes() {
    mcmc.outcomes = std::make_unique<FakeEstimator>(7, 1);
    return static_cast<FakeEstimator&>(*mcmc.outcomes);
  }
};

// The outcome side's vector for the current data, then each covariate model's
// parameters in model order; the counts agree with the models' own.
TEST(SamplerAccessors, ParametersJoinTheOutcomeSideAndTheCovariateModels) {
  sampler s;
  s.add(4, 0, {1.0, 2.0}, 1);
  s.add(7, 0, {3.0}, 0);
  const sem::Mcmc& mcmc = s.mcmc;
  EXPECT_TRUE(arma::approx_equal(mcmc.getParams(), arma::vec{1, 2, 3}, "absdiff", 0));
  EXPECT_EQ(mcmc.getTotalParams(), 3u);
  EXPECT_EQ(mcmc.getCovariateModelNumParams(), 3u);
  EXPECT_EQ(mcmc.getCovariateEstimatedNParams(), 1u);

  // The fake's vector holds one value, 2, while its count is 3. The total of 6 therefore shows
  // that the count is asked for separately, not taken from the vector's length.
  const FakeEstimator& outcomes = s.outcomes();
  EXPECT_TRUE(arma::approx_equal(mcmc.getParams(), arma::vec{2, 1, 2, 3}, "absdiff", 0));
  EXPECT_EQ(mcmc.getTotalParams(), 3u + 3u);
  EXPECT_EQ(outcomes.calls, (std::vector<std::string>{"params(data)", "n_params(data)"}));
}

// The first model, in model order, whose variable starts at the column or
// whose kind is the column + 3; none gives an empty column and no count.
TEST(SamplerAccessors, CovariateModelFoundByColumnOrKind) {
  sampler s;
  s.add(4, 0, {1.0, 2.0}, 0);
  s.add(7, 5, {3.0}, 0);
  s.add(2, 1, {4.0, 5.0, 6.0}, 0);
  struct row {
    unsigned column;
    arma::vec expected;
  };
  // Column 4 matches the first model and column 7 the second. Columns 3 and 5 would need kinds 6
  // and 8, which no model has.
  const std::vector<row> rows = {
      {4, {1.0, 2.0}},
      {7, {3.0}},
      {2, {3.0}},  // kind 5 = 2 + 3 comes before the model of column 2
      {3, arma::vec()},
      {5, arma::vec()},
  };
  for (const row& r : rows) {
    const arma::Col<double> found = s.mcmc.getParams(r.column);
    // A default `arma::vec` is 0x1, so this also checks the shape when nothing is found; values
    // are compared only when some are expected.
    EXPECT_EQ(arma::size(found), arma::size(r.expected)) << "column " << r.column;
    if (!r.expected.is_empty()) {
      EXPECT_TRUE(arma::approx_equal(found, r.expected, "absdiff", 0)) << "column " << r.column;
    }
    EXPECT_EQ(s.mcmc.getTotalParams(r.column), r.expected.n_elem) << "column " << r.column;
  }
  EXPECT_EQ(arma::size(s.mcmc.getParams(3)), arma::size(0, 1));
}

TEST(SamplerAccessors, LikelihoodsAndCorrelationsComeFromTheOutcomeSet) {
  {
    sampler s;
    EXPECT_EQ(arma::size(s.mcmc.getLikelihoods()), arma::size(0, 0, 0));
    EXPECT_EQ(arma::size(s.mcmc.getCorrelations()), arma::size(0, 1));
    EXPECT_EQ(s.mcmc.getNumberCorrelations(), 0u);
    s.outcomes();
    EXPECT_EQ(arma::size(s.mcmc.getLikelihoods()), arma::size(1, 1, 1));
    EXPECT_TRUE(arma::approx_equal(s.mcmc.getCorrelations(), arma::vec{34}, "absdiff", 0));
    EXPECT_EQ(s.mcmc.getNumberCorrelations(), 6u);
  }
  {
    // Weighted likelihoods give no information criteria.
    sampler s(true);
    // Establishes the premise, so that a failure in the weight set-up is not mistaken for one in
    // the accessor.
    ASSERT_FALSE(s.mcmc.sampling_weights.combined.is_empty());
    const FakeEstimator& outcomes = s.outcomes();
    EXPECT_EQ(arma::size(s.mcmc.getLikelihoods()), arma::size(0, 0, 0));
    // The outcome set is not even asked, rather than asked and its answer dropped.
    EXPECT_TRUE(outcomes.calls.empty());
  }
}

TEST(SamplerDebugDump, WritesTheCovariateTablesThenEachModel) {
  sampler s;
  sem::Mcmc& mcmc = s.mcmc;
  mcmc.covariate_columns = {3, 4};
  mcmc.column_levels = {0, 1};
  mcmc.latent_mean_columns = {arma::Col<arma::uword>(), arma::Col<arma::uword>{5, 6}};
  mcmc.level_variance = {arma::Col<arma::uword>{1, 0}};
  mcmc.column_fixed = {0, 1};
  s.add(3, 0, {}, 0);
  s.add(4, 0, {}, 0);

  // Armadillo formats the matrices itself, so the expected text does not hard-code its column
  // widths.
  std::ostringstream means, levels;
  means << arma::Col<arma::uword>{5, 6};
  levels << arma::Col<arma::uword>{1, 0};
  // Compared as one string, so section order and blank lines count too. An empty entry such as the
  // 0x1 one gives only its size line, while a filled one is followed by its values.
  const std::string expected = "\n--- PREDICTOR MODELS ---\n\n"
                               "COVARS: \n  [0] = 3\n  [1] = 4\n\n"
                               "LEVEL: \n  [0] = 0\n  [1] = 1\n\n"
                               "COVARMEANS: \n  [0] = [matrix size: 0x1]\n"
                               "  [1] = [matrix size: 2x1]\n\n" +
                               means.str() +
                               "\n"
                               "LEVELCOVAR: \n  [0] = [matrix size: 2x1]\n\n" +
                               levels.str() +
                               "\n"
                               "FIXEDLIST: \n  [0] = 0\n  [1] = 1\n\n"
                               "\n--- PREDICTOR 0 ---\n\nmodel of 3\n"
                               "\n--- PREDICTOR 1 ---\n\nmodel of 4\n";
  std::ostringstream out;
  out << mcmc;
  EXPECT_EQ(out.str(), expected);
}

}  // namespace
}  // namespace velto
