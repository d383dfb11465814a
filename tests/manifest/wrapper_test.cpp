// The run wrapper of the fully conditional road: what it makes of a script's
// variable list, data and settings before the engine is built.
#include <gtest/gtest.h>

#include <armadillo>

#include <memory>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "core/error.hpp"
#include "core/variable.hpp"
#include "manifest/convert_type.hpp"
#include "manifest/wrapper.hpp"

namespace velto {
namespace {

/// A script's lists and prepared data, as the analysis hands them on.
struct prepared {
  arma::mat data;
  VariableList variables;
  ModelList models;
};

class WrapperTest : public testing_support::ScriptTest {
 protected:
  prepared prepare(const std::string& commands, const std::string& records) {
    write(records, "d.dat");
    InputFile f = read("DATA: d.dat;\nMISSING: -99;\nSEED: 3;\n" + commands);
    prepared p;
    p.data = f.data();
    p.variables = f.variableList(p.data);
    p.models = f.modelList(p.variables);
    f.update(p.data, p.variables, p.models);
    return p;
  }

  static std::unique_ptr<manifest::wrapper> build(const prepared& p, unsigned mode,
                                                  int* priors, int stream = 1) {
    return std::make_unique<manifest::wrapper>(p.variables, p.models, p.data, Random(3, stream),
                                               mode, false, false, priors, 0.01);
  }
};

// Twelve records of four clusters: id, y (continuous), o (ordinal), n
// (nominal, three categories), x (complete); y misses a cell.
const std::string records =
    "1 1.2 1 1 0.3\n1 -99 2 2 1.1\n1 2.3 1 3 -0.4\n2 0.4 2 3 0.8\n2 1.9 1 1 -1.2\n"
    "2 2.8 3 2 0.1\n3 0.7 1 3 0.9\n3 1.5 3 1 -0.6\n3 2.2 2 2 1.4\n4 0.9 3 3 -0.2\n"
    "4 1.8 2 1 0.5\n4 2.6 1 2 -0.9\n";

TEST_F(WrapperTest, ColumnsTypeCodesAndInterceptFollowTheVariableList) {
  const prepared p = prepare(
      "VARIABLES: id y o n x;\nCLUSTERID: id;\nORDINAL: o;\nNOMINAL: n;\nFCS: y o n x;\n",
      records);
  int priors[2] = {2, 2};
  const auto w = build(p, 1, priors);

  const auto n = p.variables.subset(data::nominal).front();
  const std::vector<unsigned> dummies = n->getIndex();
  ASSERT_GT(dummies.size(), 1u);
  std::vector<int> codes = {0, 1};
  codes.insert(codes.end(), dummies.size(), static_cast<int>(n->index) + 3);
  codes.push_back(0);
  EXPECT_EQ(arma::conv_to<std::vector<int>>::from(convert_type(p.variables.covarAndOutMeans())),
            codes);
  // The engine sees the intercept's code first, then the same codes.
  codes.insert(codes.begin(), 0);
  EXPECT_EQ(arma::conv_to<std::vector<int>>::from(w->mi->types), codes);

  // Continuous and ordinal columns only, in list order; the nominal
  // variable's categories come back through the engine's own list.
  EXPECT_EQ(arma::conv_to<std::vector<unsigned long long>>::from(w->impCols),
            (std::vector<unsigned long long>{1, 2, 4}));
  EXPECT_EQ(w->interceptIndex, 5);
  std::vector<arma::uword> varCols = {1, 2};
  varCols.insert(varCols.end(), dummies.begin(), dummies.end());
  varCols.push_back(4);
  EXPECT_EQ(arma::conv_to<std::vector<arma::uword>>::from(w->mi->varCols), varCols);
  EXPECT_EQ(arma::conv_to<std::vector<arma::uword>>::from(w->mi->idCols),
            (std::vector<arma::uword>{0}));
  EXPECT_EQ(w->mi->clusterMeanMode, 1);
  EXPECT_EQ(priors[0], 2);

  // A completed data set: the leading columns, observed cells as read.
  const arma::mat set = w->getData(false, false, false);
  ASSERT_EQ(set.n_cols, 5u);
  const arma::mat given = p.data.cols(0, 4);
  const arma::umat observed = given == given;  // NaN compares unequal
  EXPECT_TRUE(arma::approx_equal(arma::mat(set.elem(arma::find(observed))),
                                 arma::mat(given.elem(arma::find(observed))), "absdiff", 0.0));
  EXPECT_TRUE(set.is_finite());
}

TEST_F(WrapperTest, IdentifiersRunInnermostFirst) {
  const prepared p = prepare(
      "VARIABLES: school class y x;\nCLUSTERID: school class;\nFCS: y x;\n",
      "1 1 1.2 0.3\n1 1 -99 1.1\n1 2 2.3 -0.4\n1 2 0.4 0.8\n1 3 1.9 -1.2\n1 3 2.8 0.1\n"
      "2 4 0.7 0.9\n2 4 1.5 -0.6\n2 5 -99 1.4\n2 5 0.9 -0.2\n2 6 1.8 0.5\n2 6 2.6 -0.9\n");
  int priors[2] = {2, 1};
  const auto w = build(p, 0, priors);
  EXPECT_EQ(arma::conv_to<std::vector<arma::uword>>::from(w->mi->idCols),
            (std::vector<arma::uword>{1, 0}));
  EXPECT_EQ(w->mi->nLevels, 3);
}

TEST_F(WrapperTest, DataWithoutIdentifierGetRecordNumbersAndNoClusterMeans) {
  const prepared p = prepare("VARIABLES: y x;\nFCS: y x;\n",
                             "1.2 0.3\n-99 1.1\n2.3 -0.4\n0.4 0.8\n1.9 -1.2\n2.8 0.1\n");
  int priors[2] = {2, 3};
  const auto w = build(p, 1, priors);
  const arma::uword records_column = p.data.n_cols;  // appended after every column
  EXPECT_EQ(arma::conv_to<std::vector<arma::uword>>::from(w->mi->idCols),
            (std::vector<arma::uword>{records_column}));
  ASSERT_EQ(w->mi->data.n_cols, p.data.n_cols + 1);
  EXPECT_TRUE(arma::approx_equal(arma::vec(w->mi->data.col(records_column)),
                                 arma::regspace<arma::vec>(0, 5), "absdiff", 0.0));
  EXPECT_EQ(w->mi->nLevels, 2);
  EXPECT_EQ(w->mi->clusterMeanMode, 0);
  EXPECT_EQ(priors[0], 0);
  EXPECT_EQ(priors[1], 3);
  EXPECT_EQ(w->mi->resVarPrior, 0);
  // The completed data set leaves the record numbers out.
  EXPECT_EQ(w->getData(false, false, false).n_cols, 2u);
}

TEST_F(WrapperTest, RefusesParametersAndVariablesItCannotImpute) {
  const prepared p = prepare("VARIABLES: y x;\nFCS: y x;\nPARAMETER: b ~ N(0, 1);\n",
                             "1.2 0.3\n-99 1.1\n2.3 -0.4\n0.4 0.8\n");
  ASSERT_FALSE(p.models.models.empty());
  int priors[2] = {2, 2};
  try {
    build(p, 1, priors);
    FAIL() << "no refusal";
  } catch (const error& e) {
    EXPECT_STREQ(e.what(),
                 "ERROR: MODEL Command is no longer supported for noclmean/manifest."
                 "       Please use Velto Version 2.2.2 for this feature.");
  }

  // A type outside the engine's table stops at once.
  auto count = std::make_shared<data::variable>(3u, "c", 1u, data::count);
  try {
    convert_type({count});
    FAIL() << "no refusal";
  } catch (const error& e) {
    EXPECT_STREQ(e.what(),
                 "ERROR: Non Supported variable time in manifest. Please use latent in OPTIONS "
                 "line.");
  }
}

}  // namespace
}  // namespace velto
