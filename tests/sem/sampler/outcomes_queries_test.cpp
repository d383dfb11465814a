/*
 * Checks the queries an outcome set answers by combining its models: parameter vectors, residual
 * correlations, likelihoods, acceptance lists, imputation pieces, defines and nominal codes. Each
 * test builds a small chain of one to three levels and, where it needs models, adds fakes whose
 * type, level, column count and tag decide what they answer. The tags make the answers differ from
 * model to model, so an expected value shows which models were joined or summed, and in which
 * order. Several tests then change a fake or the set directly to reach an edge case or an error
 * text.
 */
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/densities.hpp"
#include "core/random.hpp"
#include "evaluate/node.hpp"
#include "model/model_list_test_support.hpp"
#include "sem/sampler/outcomes.hpp"
#include "sem/sampler/query_fakes.hpp"

namespace velto {
namespace {

using model_test::thrown;
using sem_test::fake_set;
using sem_test::QueryFake;

const double nan = arma::datum::nan;

// The three models hold two values, no vector at all, and one value, so the joined vector is 1, 2,
// 5 and the model without a vector leaves no gap.
TEST(OutcomeQueries, ParameterVectorsJoinTheModelsInListOrder) {
  fake_set f(sem_test::one_level_chain);
  f.add(data::continuous, 0, 1, 1).own_params = {1.0, 2.0};
  f.add(data::continuous, 0, 1, 2).own_params.reset();
  QueryFake& generated = f.add(data::computation, 0, 1, 3);
  generated.own_params = {5.0};
  f.set->models[0]->n_params = 99;  // the count follows the vectors, not this field
  // The list holds models through their base type, so the cast is needed to reach the fake's own
  // field; the second model keeps a count of 0.
  dynamic_cast<QueryFake&>(*f.set->models[0]).estimated = 2;
  generated.estimated = 1;
  f.set->constraints.push_back(std::make_shared<sem::estimator::constraint>("a"));

  const sem::Outcomes& set = *f.set;
  EXPECT_TRUE(arma::approx_equal(set.params(), arma::vec{1, 2, 5}, "absdiff", 0));
  // Given data, the fakes answer with 100 added to each value, which shows that the set passes the
  // data on instead of reusing the stored vectors.
  EXPECT_TRUE(arma::approx_equal(set.params(f.data()), arma::vec{101, 102, 105}, "absdiff", 0));
  EXPECT_TRUE(arma::approx_equal(set.params(2u), arma::vec{5}, "absdiff", 0));
  // Only the generated parameter's value counts as a computation, so the 1 and 2 of the continuous
  // model stay out.
  EXPECT_TRUE(arma::approx_equal(set.computations(), arma::vec{5}, "absdiff", 0));
  EXPECT_EQ(set.n_params(), 3u);
  EXPECT_EQ(set.n_params(f.data()), 3u);
  EXPECT_EQ(set.n_params(1u), 0u);
  EXPECT_EQ(set.n_computations(), 1u);
  EXPECT_EQ(set.n_estimated(), 2u + 0u + 1u + 1u);  // models, then the constraint
  EXPECT_EQ(set.n_outcomes(), 3u);
}

// Outcome columns of the models at each level, without phantoms, block
// markers, parameters and variance models: b columns give b(b - 1)/2, and a
// draw gives exactly that many values.
TEST(OutcomeQueries, CorrelationCountsFollowTheResidualColumnsOfEachLevel) {
  struct model_row {
    int type;
    // Level the model belongs to, counted from 0 for the data rows.
    unsigned own;
    unsigned n_outcomes;
  };
  struct row {
    const char* what;
    int levels;
    std::vector<model_row> models;
    unsigned expected;
  };
  // Pairs are counted within a level and then added up. A three-column model and a one-column
  // model give b = 4 and 4 * 3 / 2 = 6 pairs. In the three-level row the levels have 2, 1 + 2 and
  // 1 + 1 columns, hence 1 + 3 + 1. Two columns at different levels never form a pair. A latent
  // outcome does count, so the row with the left-out types still has two columns and one pair.
  const std::vector<row> rows = {
      {"one model", 1, {{data::continuous, 0, 1}}, 0},
      {"two one-column models", 1, {{data::continuous, 0, 1}, {data::ordinal, 0, 1}}, 1},
      {"a three-column model and one more", 1, {{data::continuous, 0, 3}, {data::count, 0, 1}}, 6},
      {"phantoms, block markers, parameters and variance models left out",
       1,
       {{data::continuous, 0, 1},
        {data::phantom, 0, 1},
        {data::multi_marker, 0, 2},
        {data::latent, 0, 1},
        {data::parameter, 0, 1},
        {data::computation, 0, 1},
        {data::scale, 0, 1}},
       1},
      {"one column per level", 2, {{data::continuous, 0, 1}, {data::continuous, 1, 1}}, 0},
      {"three levels",
       3,
       {{data::continuous, 0, 2},
        {data::continuous, 1, 1},
        {data::nominal, 1, 2},
        {data::continuous, 2, 1},
        {data::continuous, 2, 1}},
       1 + 3 + 1},
  };
  for (const row& r : rows) {
    fake_set f(r.levels == 1   ? sem_test::one_level_chain
               : r.levels == 2 ? sem_test::two_level_chain
                               : sem_test::three_level_chain);
    double tag = 1;
    for (const model_row& m : r.models) f.add(m.type, m.own, m.n_outcomes, tag++);
    // Drawing a correlation needs this generator, so it is set before the draws below.
    f.chain.mcmc->rng_corr = std::make_shared<Random>(5, 1);
    // Enough units for three columns: the data rows, repeated.
    arma::Mat<double> data = arma::repmat(f.data(), 10, 1);
    EXPECT_EQ(f.set->n_correlations(), r.expected) << r.what;
    // Rows with cluster levels check the count alone; the repeated data serve only the one-level
    // draws.
    if (r.levels == 1) {
      EXPECT_EQ(f.set->correlations(data).n_elem, r.expected) << r.what;
    }
  }
}

// Level by level, the residuals of a cluster level are read at each
// cluster's first row, and the level's pairs follow those of the level below.
TEST(OutcomeQueries, CorrelationDrawsRunLevelByLevel) {
  fake_set f(sem_test::two_level_chain);
  // The cluster-level model is placed between the two row-level ones, so the expected order can
  // only come from grouping by level and not from list position.
  const QueryFake& low_a = f.add(data::continuous, 0, 1, 1);
  const QueryFake& high = f.add(data::continuous, 1, 2, 2);
  const QueryFake& low_b = f.add(data::continuous, 0, 1, 3);
  // With this prior and two columns at each level, the draws by hand below use the number of
  // residual rows as their degrees of freedom.
  f.set->prior = 3;
  f.chain.mcmc->rng_corr = std::make_shared<Random>(5, 1);
  const arma::Mat<double> data = f.data();

  // The copy must be taken before the set draws, because drawing advances the generator. Both then
  // start from the same state and give the same numbers.
  Random copy(*f.chain.mcmc->rng_corr);
  const arma::Col<double> draw = f.set->correlations(data);
  EXPECT_EQ(low_a.residual_rows_seen, data.n_rows);
  EXPECT_EQ(low_b.residual_rows_seen, data.n_rows);
  // The eight data rows form three clusters, so the cluster-level model is asked for three
  // residual rows and not eight.
  EXPECT_EQ(high.residual_rows_seen, 3u);
  ASSERT_EQ(draw.n_elem, 2u);

  // The same draws by hand: level 0 (models 1 and 3), then level 1.
  const arma::Mat<double> R0 = arma::join_rows(low_a.compute_residual(data),
                                               low_b.compute_residual(data));
  const arma::Mat<double> R1 = high.compute_residual(data.rows(arma::uvec{0, 3, 6}));
  // The generator copy is captured by reference, so each call continues where the last one
  // stopped. Level 0 therefore has to be drawn before level 1, as the set does.
  const auto draw_of = [&copy](const arma::Mat<double>& R) {
    // The cross product of the residuals is the scale matrix; the sampled covariance is rescaled
    // to a correlation, whose element (0, 1) is the level's single pair.
    return cov2cor(copy.riwish_bartlett(static_cast<int>(R.n_rows), R.t() * R));
  };
  EXPECT_NEAR(draw(0), draw_of(R0)(0, 1), 1e-10);
  EXPECT_NEAR(draw(1), draw_of(R1)(0, 1), 1e-10);
}

TEST(OutcomeQueries, CorrelationsNeedTheirOwnGenerator) {
  fake_set f(sem_test::one_level_chain);
  f.add(data::continuous, 0, 1, 1);
  EXPECT_TRUE(f.set->correlations(f.data()).is_empty());  // one column: nothing to draw
  // A second column makes one pair, so a draw is now needed, and this test has given the chain no
  // generator.
  f.add(data::continuous, 0, 1, 2);
  EXPECT_EQ(thrown([&] { f.set->correlations(f.data()); }),
            "internal error: No random number generator");
}

// One slice per model with outcome data (marginal and conditional columns),
// then the totals; the marginal column is not a number at one level.
TEST(OutcomeQueries, LikelihoodCubeHasAModelSlicePerModelAndATotal) {
  {
    fake_set f(sem_test::one_level_chain);
    f.add(data::continuous, 0, 1, 1);
    f.add(data::parameter, 0, 1, 2);
    f.add(data::continuous, 0, 1, 3);
    const arma::Cube<double> cube = f.set->likelihood(f.data());
    // Six rows, two columns, and three slices: the two continuous models and the total. The
    // parameter between them gets no slice, so slice 1 belongs to the third model in the list.
    ASSERT_EQ(arma::size(cube), arma::size(6, 2, 3));
    for (arma::uword s = 0; s < cube.n_slices; ++s) {
      for (arma::uword i = 0; i < cube.n_rows; ++i) EXPECT_TRUE(std::isnan(cube(i, 0, s)));
    }
    const arma::vec rows = arma::regspace(1, 6);
    EXPECT_TRUE(arma::approx_equal(cube.slice(0).col(1), 1 * rows, "absdiff", 1e-12));
    EXPECT_TRUE(arma::approx_equal(cube.slice(1).col(1), 3 * rows, "absdiff", 1e-12));
    // The fakes scale the row number by their tag, so tags 1 and 3 add up to 4 per row.
    EXPECT_TRUE(arma::approx_equal(cube.slice(2).col(1), 4 * rows, "absdiff", 1e-12));
  }
  {
    fake_set f(sem_test::two_level_chain);
    f.add(data::continuous, 0, 1, 1);
    f.add(data::continuous, 1, 1, 2);
    f.add(data::scale, 0, 1, 4);
    const arma::Cube<double> cube = f.set->likelihood(f.data());
    ASSERT_EQ(arma::size(cube), arma::size(3, 2, 3));  // top-level units: the clusters
    const arma::vec units = arma::regspace(1, 3);
    // Conditional: per cluster at the top level (level 1 adds 1).
    EXPECT_TRUE(arma::approx_equal(cube.slice(0).col(1), 1 * units + 1, "absdiff", 1e-12));
    EXPECT_TRUE(arma::approx_equal(cube.slice(1).col(0), -2 * units, "absdiff", 1e-12));
    // The total is the sum of the model slices in both columns; the variance model with tag 4 adds
    // neither a slice nor a share.
    EXPECT_TRUE(arma::approx_equal(cube.slice(2), cube.slice(0) + cube.slice(1), "absdiff", 1e-12));
  }
  {
    fake_set f(sem_test::one_level_chain);
    f.add(data::parameter, 0, 1, 1);
    f.add(data::computation, 0, 1, 2);
    f.add(data::scale, 0, 1, 3);
    // With no model that has outcome data, the total slice is left out too, and the log-likelihood
    // is an empty sum.
    EXPECT_EQ(arma::size(f.set->likelihood(f.data())), arma::size(6, 2, 0));
    EXPECT_EQ(f.set->logLiklihood(f.data()), 0.0);
  }
}

// Asked for level 0, the set gives one value per data row and leaves out the cluster-level model.
// Asked for level 1, it gives one value per cluster and includes both. The fakes answer tag * unit
// + level, so level 1 gives (u + 1) + (2u + 1) = 3u + 2.
TEST(OutcomeQueries, LogLikelihoodByUnitSumsTheModelsAtOrBelowTheLevel) {
  fake_set f(sem_test::two_level_chain);
  f.add(data::continuous, 0, 1, 1);
  f.add(data::continuous, 1, 1, 2);
  f.add(data::computation, 0, 1, 4);
  const sem::Outcomes& set = *f.set;
  const arma::vec rows = arma::regspace(1, 8);
  const arma::vec clusters = arma::regspace(1, 3);
  EXPECT_TRUE(arma::approx_equal(set.logLiklihood(f.data(), 0), rows, "absdiff", 1e-12));
  EXPECT_TRUE(
      arma::approx_equal(set.logLiklihood(f.data(), 1), 3 * clusters + 2, "absdiff", 1e-12));
  EXPECT_TRUE(arma::approx_equal(set.computeLL(f.data(), 1), set.logLiklihood(f.data(), 1),
                                 "absdiff", 0));
  // Without a level each fake answers minus its tag, so the sum is -1 - 2; the computation with
  // tag 4 is not counted.
  EXPECT_EQ(set.logLiklihood(f.data()), -3.0);
  EXPECT_EQ(set.computeLL(f.data()), -3.0);

  // A model answering for the wrong number of units is refused, not added.
  dynamic_cast<QueryFake&>(*f.set->models[0]).units[0] = 7;
  EXPECT_EQ(thrown([&] { set.logLiklihood(f.data(), 0); }),
            "internal error: An outcome model gives 7 log-likelihood values for 8 units.");
}

// One list per model in list order, then a list for each label shared by
// several places; unlabelled, single-use and generated labels add none.
TEST(OutcomeQueries, AcceptanceListsTheModelsThenTheSharedLabels) {
  fake_set f(sem_test::one_level_chain);
  f.add(data::continuous, 0, 1, 1);
  f.add(data::continuous, 0, 1, 2);
  // Adds a shared record and, unless the label is empty, its entry in the parameter map. The
  // multiplier 9 marks the records that must not be listed.
  const auto labelled = [&f](const std::string& label, unsigned uses, bool generated,
                             double multiplier) {
    auto c = std::make_shared<sem::estimator::constraint>(label);
    c->tuner.multiplier = multiplier;
    f.set->constraints.push_back(c);
    if (!label.empty()) f.set->parameter_map[label] = model::parameter_info{nullptr, 0, uses, generated};
  };
  labelled("b", 2, false, 0.25);
  labelled("", 0, false, 9);
  labelled("once", 1, false, 9);
  labelled("gen", 3, true, 9);
  labelled("c", 3, false, 0.75);

  const std::vector<sem::tune_results> lists = f.set->acceptance();
  // Two models plus "b" and "c". "gen" is used three times but is generated, and "once" has a
  // single use.
  ASSERT_EQ(lists.size(), 4u);
  EXPECT_EQ(lists[0].label, "model 1");
  EXPECT_EQ(lists[1].label, "model 2");
  EXPECT_EQ(lists[2].label, "b");
  ASSERT_EQ(lists[2].records.size(), 1u);
  EXPECT_EQ(lists[2].records[0].multiplier, 0.25);
  EXPECT_EQ(lists[2].records[0].kind, 7);
  EXPECT_EQ(lists[3].label, "c");

  // This label has no entry in the parameter map. Unlike an empty label, which is passed over, a
  // named one that cannot be found is an error.
  f.set->constraints.push_back(std::make_shared<sem::estimator::constraint>("unknown"));
  EXPECT_EQ(thrown([&] { f.set->acceptance(); }), "internal error: Cannot find Parameter.");
}

// Each kind of piece is set on some models only, and a model without that piece adds no column, so
// the widths below show which models contributed.
TEST(OutcomeQueries, ImputationPiecesJoinTheModelsSideBySide) {
  fake_set f(sem_test::one_level_chain);
  QueryFake& a = f.add(data::continuous, 0, 1, 1, true);
  QueryFake& b = f.add(data::ordinal, 0, 1, 2, false);
  QueryFake& c = f.add(data::count, 0, 1, 3, true);
  QueryFake& d = f.add(data::latent, 0, 1, 4, true);
  QueryFake& e = f.add(data::ordinal, 0, 2, 5, true);
  a.latent_block = arma::Mat<double>(6, 1, arma::fill::value(1.0));
  c.latent_block = arma::Mat<double>(6, 2, arma::fill::value(3.0));
  b.residual_block = arma::Mat<double>(6, 1, arma::fill::value(2.0));
  d.predicted_block = arma::Mat<double>(6, 1, arma::fill::value(4.0));
  e.predicted_block = arma::Mat<double>(6, 1, arma::fill::value(5.0));

  const sem::Outcomes& set = *f.set;
  // The fakes number their columns as ten times the tag plus the column. The ordinal model b does
  // not impute and the latent model d gives none, which leaves 10, 30 and the two columns of e, 50
  // and 51.
  EXPECT_TRUE(arma::all(set.indicators() == sem::estimator::index_column{10, 30, 50, 51}));
  // The missing percentages cover all five models, whether they impute or not.
  EXPECT_EQ(set.getMissingPercents(), (std::vector<double>{1, 2, 3, 4, 5}));
  const arma::Mat<double> latent = set.latent(f.data());
  // One column from a and two from c, in list order.
  ASSERT_EQ(arma::size(latent), arma::size(6, 3));
  EXPECT_TRUE(arma::all(latent.row(0) == arma::rowvec{1, 3, 3}));
  EXPECT_EQ(arma::size(set.residual(f.data())), arma::size(6, 1));
  EXPECT_TRUE(arma::all(set.predicted(f.data()).row(5) == arma::rowvec{4, 5}));
}

// A define without an expression has no tree and so no column; the count
// agrees with the columns.
TEST(OutcomeQueries, DefinesSkipDefinesWithoutATree) {
  fake_set f(sem_test::one_level_chain);
  const unsigned fx = f.chain.v["fx"]->index;
  f.set->evaluates.clear();
  // The tree reads column fx of the data and adds 1; the column index is passed as a numeric node.
  f.set->evaluates.emplace_back(new evaluate::node(
      "+", new evaluate::node("#DATA", new evaluate::node(static_cast<double>(fx))),
      new evaluate::node(1.0)));
  // The empty entry stands between two real ones, so the last define must move up to column 1
  // instead of leaving a gap.
  f.set->evaluates.emplace_back(nullptr);
  f.set->evaluates.emplace_back(
      new evaluate::node("#DATA", new evaluate::node(static_cast<double>(fx))));
  EXPECT_EQ(f.set->n_defines(), 2u);
  const arma::Mat<double> columns = f.set->defines(f.data());
  ASSERT_EQ(arma::size(columns), arma::size(6, 2));
  EXPECT_TRUE(arma::approx_equal(columns.col(0), f.data().col(fx) + 1, "absdiff", 0));
  EXPECT_TRUE(arma::approx_equal(columns.col(1), f.data().col(fx), "absdiff", 0));

  f.set->evaluates.clear();
  EXPECT_EQ(f.set->n_defines(), 0u);
  EXPECT_TRUE(f.set->defines(f.data()).is_empty());
}

// Only an imputing nominal outcome restores codes, through its multinomial
// model; a nominal entry of another class says so rather than saving dummies.
TEST(OutcomeQueries, NominalCodesComeOnlyFromTheMultinomialModel) {
  fake_set f(sem_test::one_level_chain);
  f.add(data::continuous, 0, 1, 1, true);
  f.add(data::nominal, 0, 2, 2, false);
  // The fill value 7 shows any write: neither the imputing continuous outcome nor the nominal one
  // that does not impute may change the matrix.
  arma::Mat<double> out(6, 3, arma::fill::value(7.0));
  f.set->categorize_nominal(out, f.data());
  EXPECT_TRUE(arma::all(arma::vectorise(out) == 7.0));
  // Now a nominal outcome imputes, but the fake is not a multinomial model, so the call must fail.
  f.add(data::nominal, 0, 2, 3, true);
  EXPECT_EQ(thrown([&] { f.set->categorize_nominal(out, f.data()); }),
            "internal error: A nominal outcome has no multinomial model.");
}

}  // namespace
}  // namespace velto
