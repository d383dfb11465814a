// The predictor-model estimates of the report: one block per covariate
// model, its grand means, its modelled levels and its thresholds.

#include <gtest/gtest.h>

#include <armadillo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "core/dummy_variable.hpp"
#include "core/error.hpp"
#include "results/outcome_report_support.hpp"
#include "results/summary_settings.hpp"
#include "sem/framework/fakes.hpp"

namespace velto {
namespace {

using report_test::expect_golden;
using report_test::lines_starting;
using report_test::statistics;
using lines = std::vector<std::string>;
using velto::testing::printed;
using index_column = sem::estimator::index_column;

// A covariate model with the shape the table reads and nothing else.
class ShapeFake : public sem_test::FakeVariable {
 public:
  unsigned thresholds;

  // sem::Variable is a virtual base, so the most derived class has to construct it; the arguments
  // that FakeVariable passes on to it are ignored here. Both lists are kept the same so that the
  // two cannot disagree.
  ShapeFake(bool missing, const std::vector<bool>& skipped,
            const std::vector<index_column>& predictors, const index_column& columns,
            const index_column& data_columns, int above, unsigned own, bool nominal,
            unsigned thresholds = 0)
      : sem::Variable(missing, skipped, predictors, columns, data_columns,
                      static_cast<unsigned>(above), own, nominal, nominal ? 3 : 0),
        FakeVariable(missing, skipped, predictors, columns, data_columns,
                     static_cast<unsigned>(above), own, nominal, nominal ? 3 : 0),
        thresholds(thresholds) {}
  // Nonzero for the ordinal b alone, where it yields the Tau rows.
  unsigned numThresh() const override { return thresholds; }
};

// Two levels: x and the ordinal b at the records, w at the clusters, the
// nominal g with dummy codes g.2 and g.3, and the outcome y whose cluster
// means centre it elsewhere. Covariate columns: x, b, w, g.2, g.3, y.
class CovariateEstimates : public velto::testing::SummarySettings {
 protected:
  // Indexes follow the order of creation: ID 0, x 1, b 2, w 3, g 4, g.2 5, g.3 6, y 7, and 8 for
  // the cluster mean of y. Inserting a variable shifts the later ones, so the code below takes
  // indexes from the variables and not from literals.
  void SetUp() override {
    SummarySettings::SetUp();
    add("ID", 0, data::identifier);
    x = add("x", 1);
    b = add("b", 1, data::ordinal);
    w = add("w", 0);
    g = add("g", 1, data::nominal);
    for (const char* code : {"g.2", "g.3"}) {
      // Each code is both an entry of the list, at the position equal to its index, and attached
      // to g, from which the covariate columns below take it.
      auto d = std::make_shared<data::dummy>(next++, code, g);
      list.variables.push_back(d);
      g->setDummy(d);
    }
    y = add("y", 1);
    y->outcome();
    // Takes an index without adding a variable, so the list ends at 7 while `next` stands at 9.
    y->setMean(next++);
    for (const auto& v : {x, b, w, g}) v->covariate();
    // Gives 1, 2, 3, 5, 6, 7. The nominal g has no column of its own; its two codes stand in for
    // it.
    sampler->covariate_columns = {x->index, b->index, w->index, g->dummies[0]->index,
                                  g->dummies[1]->index, y->index};
  }

  // Keeps the index of a variable equal to its position in the list, as long as additions draw on
  // the same counter.
  std::shared_ptr<data::variable> add(const std::string& name, unsigned level,
                                      data::type t = data::continuous) {
    list.variables.push_back(std::make_shared<data::variable>(next++, name, level, t));
    return list.variables.back();
  }
  // Models in the order of the covariate side: x, b, w, g, then y.
  void models() {
    // Two numberings meet in these calls. Predictors and the model's own columns are positions 0
    // to 5 in covariate_columns, while the data columns are variable indexes. The vectors of flags
    // and predictors have one entry for each level of the model, records first.
    auto& m = sampler->covariate_models;
    // Position 1, 3 and 4 are b, g.2 and g.3 at the record level, and 2 is w at the cluster level.
    m.push_back(std::make_unique<ShapeFake>(false, std::vector<bool>{false, false},
                                            std::vector<index_column>{{1, 3, 4}, {2}},
                                            index_column{0}, index_column{x->index}, 1, 0,
                                            false));
    // The true flag skips the second level, whose predictor list is empty; x is the sole
    // predictor.
    m.push_back(std::make_unique<ShapeFake>(true, std::vector<bool>{false, true},
                                            std::vector<index_column>{{0}, {}}, index_column{1},
                                            index_column{b->index}, 1, 0, false, 3));
    // A cluster variable has one level entry, and its level arguments are 0 and 1 where the
    // record-level models pass 1 and 0.
    m.push_back(std::make_unique<ShapeFake>(false, std::vector<bool>{false},
                                            std::vector<index_column>{{}}, index_column{2},
                                            index_column{w->index}, 0, 1, false));
    // One model covers two columns, one for each dummy code, which is how a row such as Var(g.2)
    // arises.
    m.push_back(std::make_unique<ShapeFake>(
        true, std::vector<bool>{false, true}, std::vector<index_column>{{0}, {}},
        index_column{3, 4}, index_column{g->dummies[0]->index, g->dummies[1]->index}, 1, 0,
        true));
    // Here the record level is the skipped one, so just the cluster level of y is reported, under
    // the heading "Means Model:".
    m.push_back(std::make_unique<ShapeFake>(false, std::vector<bool>{true, false},
                                            std::vector<index_column>{{}, {}}, index_column{5},
                                            index_column{y->index}, 1, 0, false));
  }
  std::string print(const Summary& s) {
    return printed([&](FILE* f) { sampler->printCovariates(f, list, s); });
  }
  // The heading line of every block.
  static lines headings(const std::string& text) {
    // This first pass groups the matches by prefix and so loses the order in which they were
    // printed.
    lines found;
    for (const char* start : {"Complete ", "Missing ", "Means Model:"}) {
      for (const std::string& l : lines_starting(text, start)) found.push_back(l);
    }
    // The second pass walks the text again and keeps the lines found above, which restores the
    // printed order that the tests compare.
    lines ordered;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (std::find(found.begin(), found.end(), line) != found.end()) ordered.push_back(line);
    return ordered;
  }

  std::unique_ptr<sem::Mcmc> sampler = report_test::bare_sampler();
  VariableList list;
  unsigned next = 0;
  std::shared_ptr<data::variable> x, b, w, g, y;
};

TEST_F(CovariateEstimates, BlocksOfEveryModelKindInSamplerOrder) {
  // x: two levels with predictors; b: ordinal, level 2 skipped, three
  // thresholds; w: at the clusters; g: nominal; y: the means model.
  models();
  // The five models need 24 rows of statistics; the last test shows that 23 are refused.
  expect_golden("covariate_models.txt", print(statistics(24)));
}

TEST_F(CovariateEstimates, HeadingsSayPredictorOnlyWithOutcomeModels) {
  models();
  const lines without = {"Complete variable:  x          ", "Missing variable:   b          ",
                         "Complete variable:  w          ", "Missing variable:   g          ",
                         "Means Model:        y          "};
  EXPECT_EQ(headings(print(statistics(24))), without);
  // The mere presence of an outcome set changes the wording. The padding shrinks with the longer
  // word, so the names stay in the same column, and the means model keeps its heading.
  sampler->outcomes = std::make_unique<sem_test::FakeEstimator>();
  const lines with = {"Complete predictor: x          ", "Missing predictor:  b          ",
                      "Complete predictor: w          ", "Missing predictor:  g          ",
                      "Means Model:        y          "};
  EXPECT_EQ(headings(print(statistics(24))), with);
}

TEST_F(CovariateEstimates, VarianceAndThresholdRowsHideChiSqAndPValueOnlyWhileSuppressed) {
  models();
  const std::vector<std::string> columns = {"Median", "ChiSq", "PValue"};
  struct Case {
    bool suppressed;
    // The number before the point tells the row of the statistics and the decimal the column, so
    // 5.100, 5.200 and 5.300 are the three statistics of one row. A value taken from the wrong row
    // or column would show at once.
    lines variance, threshold, coefficient;
  } cases[] = {
      {true,
       {"  Residual Var.                       5.100        ---        --- "},
       {"  Tau 1                              11.100        ---        --- "},
       {"  b                                   2.100      2.200      2.300 "}},
      {false,
       {"  Residual Var.                       5.100      5.200      5.300 "},
       {"  Tau 1                              11.100     11.200     11.300 "},
       {"  b                                   2.100      2.200      2.300 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suppressed);
    Summary::supress_print = c.suppressed;
    const std::string text = print(statistics(24, columns));
    // Several blocks print a residual variance; the first belongs to x.
    EXPECT_EQ(lines_starting(text, "  Residual Var.").front(), c.variance.front());
    // Compares the whole list of matches, so it also checks that a single block prints a first
    // threshold.
    EXPECT_EQ(lines_starting(text, "  Tau 1"), c.threshold);
    EXPECT_EQ(lines_starting(text, "  b "), c.coefficient);
    // Cuts off the label and its padding; the text from position 37 starts at the first digit of
    // 20.100.
    EXPECT_EQ(lines_starting(text, "  Var(g.2)").front().substr(37), c.suppressed
                                                                          ? "20.100        ---        --- "
                                                                          : "20.100     20.200     20.300 ");
  }
}

TEST_F(CovariateEstimates, CountLineNamesIterationsAndChains) {
  struct Case {
    std::vector<arma::uword> lengths;
    std::string text;
  } cases[] = {
      {{5000}, "  Summaries based on 5000 iterations using 1 chain.\n"},
      {{5000, 5000}, "  Summaries based on 10000 iterations using 2 chains.\n"},
  };
  for (const Case& c : cases) {
    Summary draws;
    // One matrix for each chain. The iterations are summed over the chains, 5000 + 5000 = 10000,
    // and the count of matrices decides between "chain" and "chains".
    for (const arma::uword n : c.lengths) draws.push_back(arma::Mat<double>(1, n, arma::fill::ones));
    // No models were added, so the count line is the entire output.
    EXPECT_EQ(print(draws), c.text);
  }
}

TEST_F(CovariateEstimates, SummaryShorterThanTheModelsFailsBeforePrinting) {
  models();
  // One row short of the 24 needed. Zero means that even the count line is not written, so the
  // size must be checked ahead of all output.
  EXPECT_EQ(report_test::written_before_failure(
                [&](FILE* f) { sampler->printCovariates(f, list, statistics(23)); }),
            0);
}

}  // namespace
}  // namespace velto
