// Data preparation: records removed as asked and kept in step with a group's
// record numbers, the refusals of undefined covariances and single-category
// variables, and the working columns appended and registered.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/analysis_fixture.hpp"
#include "core/random_variable.hpp"

namespace velto {
namespace {

using testing_support::AnalysisTest;

using DataPreparationTest = AnalysisTest;

/// Equal sizes, and every element equal or NaN in both.
bool same_cells(const arma::mat& a, const arma::mat& b) {
  // Different sizes return first, so the single linear index used below stays in range for both
  // matrices.
  if (a.n_rows != b.n_rows || a.n_cols != b.n_cols) return false;
  for (arma::uword i = 0; i < a.n_elem; ++i)
    if (!(a(i) == b(i) || (std::isnan(a(i)) && std::isnan(b(i))))) return false;
  return true;
}

// Record 1 misses every model column, record 2 only z; the count variable c is
// never observed in cluster 2.
const char* const removal_rows =
    "1 1.0 0.5 2.0 1\n"
    "1 NA  NA  NA  NA\n"
    "1 1.5 0.9 NA  2\n"
    "2 0.5 0.3 1.5 NA\n"
    "2 2.5 0.7 2.5 NA\n"
    "3 3.0 0.2 0.2 0\n"
    "3 2.0 0.4 1.2 1\n";

// The kept indices count from 0 and are used both to pick rows of the original data and to predict
// the group's record numbers.
struct removal_case {
  const char* what;
  std::string commands;
  bool dropEmpty;
  std::vector<arma::uword> kept;  // records of the data file that remain
  std::vector<std::string> warnings;
};

TEST_F(DataPreparationTest, RemovesRecordsAsAskedAndKeepsTheGroupRecordsInStep) {
  const std::string all_missing =
      "WARNING: 1 observations have all variables in the imputation\n"
      "         model missing. They have been dropped from data set.";
  const std::string count =
      "WARNING: Count Variable 'c' has clusters with all observations\n"
      "         missing. They have been dropped from data set.";
  // Record 1 has no y, x or z, and records 3 and 4 are cluster 2 without a count, which leaves 0,
  // 2, 5 and 6. Listwise deletion instead drops 1 and 2, as record 2 lacks z, and keeps cluster 2
  // because c is not in the model. With y as the single model column, record 1 stays although y is
  // missing.
  const std::vector<removal_case> cases = {
      {"empty records, then clusters without a count", "MODEL: y ~ x z;", true, {0, 2, 5, 6},
       {all_missing, count}},
      {"listwise deletion only", "MODEL: y ~ x z;\nOPTIONS: listwise;", true, {0, 3, 4, 5, 6},
       {"WARNING: Performing listwise deletion (listwise on OPTIONS).\n"
        "         2 observations have been dropped from data set."}},
      {"one model column keeps its empty records", "MODEL: y ~ 1;", true, {0, 1, 2, 5, 6},
       {count}},
      {"nothing dropped", "MODEL: y ~ x z;", false, {0, 1, 2, 3, 4, 5, 6}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    warning::buffer.messages.clear();
    load(removal_rows, "VARIABLES: id y x z c;\nCLUSTERID: id;\nCOUNT: c;\nNIMPS: 1;\n"
                       "SAVE: stacked0 = imp.dat;\n" +
                           c.commands + "\n");
    // A copy taken before prepare(), which removes rows from data and appends columns to it.
    const arma::mat file = data;
    script->dropEmptyRecords = c.dropEmpty;
    // Record i gets the number 10 + i, so a removal that missed this vector, or took the wrong
    // entries, shows up as a wrong number.
    script->groupRecords = arma::regspace<arma::uvec>(10, 16);
    build_variables();
    build_models();
    prepare();

    const arma::uvec kept(c.kept);
    ASSERT_EQ(data.n_rows, kept.n_elem);
    // Working columns are appended behind the five data columns, so the comparison is limited to
    // the first five.
    EXPECT_TRUE(same_cells(data.head_cols(5), file.rows(kept)));
    // For kept records 0, 2, 5 and 6 the numbers must be 10, 12, 15 and 16.
    EXPECT_TRUE(arma::all(script->groupRecords == kept + 10));
    EXPECT_EQ(warnings(), c.warnings);
    if (c.dropEmpty) {
      // The record count and the storage for imputations must follow the removal, or they would
      // disagree with the rows left in data.
      EXPECT_EQ(script->nRecords, kept.n_elem);
      ASSERT_EQ(script->imputations[0].n_cols, 5u);
      EXPECT_EQ(script->imputations[0].n_rows, kept.n_elem);
    } else {
      EXPECT_EQ(script->nRecords, 7u);
      EXPECT_EQ(script->imputations[0].n_rows, 7u);
    }
  }
}

// An empty message means that preparation has to succeed.
struct refusal_case {
  const char* what;
  std::string rows;  // columns id y x w o
  std::string commands;
  bool checkCovariances;
  std::string message;
};

std::string covariance(const std::string& a, const std::string& b) {
  return "ERROR: The covariance between '" + a + "' and '" + b +
         "' is undefined\n"
         "       due to the missing data patterns.\n"
         "       Remove one of the variables and rerun.";
}

const char* const one_category =
    "ERROR: Variable o has only one observed category.\n"
    "       Ordinal and nominal variables need\n"
    "       a minimum of two observed categories.\n";

TEST_F(DataPreparationTest, RefusesUndefinedCovariancesAndSingleCategories) {
  // In the first row x is observed in records 1 and 2 and w in 3 and 4, so no record has both. In
  // the second x is 1 and 1 where w is present, although it varies elsewhere. In the third,
  // listwise deletion removes the record with x = 5 and leaves x constant at 1, so the pair y and
  // x is reported first. The two rows on record removal lose the one record holding the value 2.
  const std::vector<refusal_case> cases = {
      {"never observed together", "1 1 1 NA 1\n1 2 2 NA 2\n2 3 NA 1 1\n2 4 NA 2 2\n",
       "MODEL: y ~ x w;", true, covariance("x", "w")},
      {"constant where observed together", "1 1 1 1 1\n1 2 1 2 2\n2 3 5 NA 1\n2 4 6 NA 2\n",
       "MODEL: y ~ x w;", true, covariance("x", "w")},
      {"constant only after listwise deletion", "1 1 1 1 1\n1 2 1 2 2\n2 3 5 NA 1\n2 4 1 3 2\n",
       "MODEL: y ~ x w;\nOPTIONS: listwise;", true, covariance("y", "x")},
      {"the check switched off", "1 1 1 NA 1\n1 2 2 NA 2\n2 3 NA 1 1\n2 4 NA 2 2\n",
       "MODEL: y ~ x w;", false, ""},
      {"ordinal with one observed value", "1 1 1 1 1\n1 2 2 2 NA\n2 3 3 3 1\n2 4 4 4 1\n",
       "MODEL: o ~ 1;", true, one_category},
      {"ordinal with one value after record removal",
       "1 1 1 1 1\n1 NA 2 2 2\n2 3 3 3 1\n2 4 4 4 1\n", "MODEL: y ~ o;\nOPTIONS: listwise;",
       false, one_category},
      {"nominal with one value after record removal",
       "1 1 1 1 1\n1 NA 2 2 2\n2 3 3 1 1\n2 4 4 1 1\n",
       "NOMINAL: w;\nMODEL: y ~ w;\nOPTIONS: listwise;", false,
       "ERROR: Variable w has only one observed category.\n"
       "       Ordinal and nominal variables need\n"
       "       a minimum of two observed categories.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(c.rows, "VARIABLES: id y x w o;\nORDINAL: o;\n" + c.commands + "\n");
    // The last two rows switch this off and still expect a refusal, so the category check does not
    // depend on it.
    script->checkCovariances = c.checkCovariances;
    // The three steps run inside one call, so the case does not fix which of them raises the
    // message.
    EXPECT_EQ(failure([this] {
                build_variables();
                build_models();
                prepare();
              }),
              c.message);
  }
}

// Schools hold classes, classes hold records; g has four categories, o two;
// s varies by school, k by class.
const char* const work_rows =
    "1 1 1.0 0.5 1 0 1.0 3 7\n"
    "1 1 2.0 0.1 2 1 NA  3 7\n"
    "1 2 1.5 0.9 3 0 2.0 3 8\n"
    "1 2 0.5 0.3 4 1 1.5 3 8\n"
    "2 3 2.5 0.7 1 0 0.5 4 9\n"
    "2 3 3.0 0.2 2 1 2.5 4 9\n"
    "2 4 2.2 0.6 3 0 NA  4 6\n"
    "2 4 1.1 0.4 4 1 1.2 4 6\n";

// Asks for each kind of working column in one script: a factor, a phantom, centred variables,
// latent cluster means, a latent propensity, random effects and a missingness propensity. FIXED
// names g and x on purpose, to bring out the warnings about fixed variables. SEED makes the drawn
// starts repeatable.
const char* const work_commands =
    "VARIABLES: school class y x g o m s k;\n"
    "CLUSTERID: school class;\n"
    "NOMINAL: g;\n"
    "ORDINAL: o;\n"
    "SEED: 90291;\n"
    "FACTORS: f;\n"
    "PHANTOM: p;\n"
    "FIXED: g x;\n"
    "CENTERING: CWC = x; CGM = s;\n"
    "RANDOMEFFECT: u1 = y | x[class]; u0 = y | 1[class];\n"
    "MODEL: y ~ x g.mean o.latent m.missing s | x;\n"
    "       probit(o) ~ x;\n"
    "       k ~ u0 u1;\n"
    "       f -> y;\n";

TEST_F(DataPreparationTest, AppendsTheWorkingColumnsInStepOrder) {
  load(work_rows, work_commands);
  build_variables();
  build_models();
  // The models refuse to fix an outcome; a fixed one would still be switched back.
  var("o")->fixed(true);
  // Cleared after the models are built, so the list compared at the end holds what prepare()
  // itself reports.
  warning::buffer.messages.clear();
  prepare();
  // 9 data columns, the intercept and three dummy codes come first.
  EXPECT_EQ(var("f")->index, 13u);
  // The factor takes its column before the phantom, which follows directly.
  EXPECT_EQ(var("p")->index, 14u);
  EXPECT_EQ(var("x")->centered(), data::center_group);
  // The two centring kinds get one column per variable, with x from CWC ahead of s from CGM.
  EXPECT_EQ(var("x")->centered_column, 15u);
  EXPECT_EQ(var("s")->centered(), data::center_grand);
  EXPECT_EQ(var("s")->centered_column, 16u);
  // Per identifier above g (class, then school), one column per dummy code.
  EXPECT_EQ(var("g")->means, (std::vector<unsigned>{17, 18, 19, 20, 21, 22}));
  EXPECT_EQ(var("o")->latents, (std::vector<unsigned>{23}));

  // The model of y holds an intercept and an x slope at both cluster levels.
  EXPECT_EQ(var("y")->randoms, (std::vector<unsigned>{24, 25, 26, 27}));
  // The class level comes before the school level, and within a level the intercept before the
  // slope. This order decides which column a named random effect points to: [class] is 24 and
  // x[class] is 25.
  EXPECT_EQ(var("y")->random_names,
            (std::vector<std::string>{"[class]", "x[class]", "[school]", "x[school]"}));
  const auto* u0 = data::random::convert(var("u0"));
  const auto* u1 = data::random::convert(var("u1"));
  // u1 is declared before u0 in the script, yet u0 gets 24. The index follows the random columns
  // of y and not the order of declaration.
  EXPECT_EQ(u0->index, 24u);
  EXPECT_EQ(u1->index, 25u);
  // Both were declared at [class], hence the same level, and both must point back to the
  // descriptor of y whose columns they share.
  for (const auto* re : {u0, u1}) {
    EXPECT_EQ(re->level, 1u);
    EXPECT_EQ(re->type, data::ranef);
    EXPECT_EQ(re->usage(), data::usage_none);
    EXPECT_EQ(re->outcome_variable, var("y"));
  }
  // The model of k holds the very descriptors that received the columns.
  const Model& k = models[var("k")];
  // The intercept, u0 and u1 make three terms, so position 1 below is u0. A shorter list has to
  // stop the test before it is indexed.
  ASSERT_EQ(k.fixed.size(), 3u);
  EXPECT_EQ(k.fixed[1].variable->index, 24u);
  EXPECT_EQ(var("m")->rstars, (std::vector<unsigned>{28}));
  // 13 columns to start with, then 2 for f and p, 2 centred, 6 cluster means, 1 latent propensity,
  // 4 random effects and 1 for m.missing give 29.
  EXPECT_EQ(data.n_cols, 29u);
  // The script's own count has to grow with the matrix, or later column numbers would be off.
  EXPECT_EQ(script->nVariables, 29u);

  // Drawn columns hold normal starts, the others zeros.
  for (const unsigned c : {13u, 14u, 24u, 27u, 28u}) EXPECT_GT(arma::abs(data.col(c)).max(), 0.0);
  // Columns 15 to 23 are the centred values, cluster means and latent propensity, which hold no
  // values yet at this point.
  EXPECT_TRUE(arma::all(arma::vectorise(data.cols(15, 23)) == 0.0));

  // The order is that of the steps: latent means, latent propensities, then centring. x stays
  // fixed and is centred with observed means, while g and o lose their fixed status.
  const std::vector<std::string> expected_warnings = {
      "WARNING: Removing the following variables from FIXED \n"
      "         in order to estimate their latent means.\n"
      "           g\n",
      "WARNING: Removing the following variables from FIXED\n"
      "         in order to estimate their latent scores.\n\n"
      "           o\n",
      "WARNING: The following variables are fixed and centered.\n"
      "         The variables will be centered with observed means.\n\n"
      "           x\n"};
  EXPECT_EQ(warnings(), expected_warnings);
  EXPECT_FALSE(var("g")->fixed());
  EXPECT_FALSE(var("o")->fixed());
}

TEST_F(DataPreparationTest, TheSameSeedGivesTheSameRandomColumns) {
  run_all(work_rows, work_commands);
  // A copy, because the second run fills data again.
  const arma::mat first = data;
  run_all(work_rows, work_commands);
  EXPECT_TRUE(same_cells(first, data));
  std::string reseeded = work_commands;
  // Replaces the five digits of the seed and nothing else, so any difference can come from the
  // seed alone.
  reseeded.replace(reseeded.find("90291"), 5, "5");
  run_all(work_rows, reseeded);
  // Column 13 is the factor f, whose starts are drawn. The data columns would be equal under any
  // seed.
  EXPECT_FALSE(same_cells(first.col(13), data.col(13)));
}

TEST_F(DataPreparationTest, CentringOfClusterMeansAndOfNominalVariablesAppendsNoColumn) {
  // Written in capitals, the names still have to find g and the cluster means of x.
  run_all(work_rows, std::string(work_commands) + "CENTERING: CWC = G X.MEAN;\n");
  EXPECT_EQ(var("g")->centered(), data::center_group);
  // Centring of the cluster means is kept apart from the centring of x itself, which the base
  // script already requests.
  EXPECT_EQ(var("x")->centeredMeans(), data::center_group);
  // 17 is the same first column as without this statement, so nothing was inserted ahead of the
  // cluster means.
  EXPECT_EQ(var("g")->means.front(), 17u);
}

struct working_refusal {
  const char* what;
  std::string commands;
  std::string message;
};

TEST_F(DataPreparationTest, RefusesWorkingColumnsItCannotGive) {
  const std::string base =
      "VARIABLES: school class y x g o m s k;\nCLUSTERID: school class;\nNOMINAL: g;\n"
      "ORDINAL: o;\nSEED: 1;\n";
  // The last two rows differ in what is absent: m has no outcome model at all, while y has one
  // with a random intercept but no x slope for u1 to refer to. The two latent propensity rows make
  // the same distinction for o, first without a model and then with a logit link in place of
  // probit.
  const std::vector<working_refusal> cases = {
      {"centring an unknown name", "CENTERING: CWC = q;\nMODEL: y ~ x;",
       "ERROR: Variable 'q' in CENTERING command is not a variable in the data."},
      {"grand-mean centring a dummy code", "CENTERING: CGM = g.2;\nMODEL: y ~ x g;",
       "ERROR: To center dummy code 'g.2' make reference to full variable."},
      {"latent propensity without outcome model", "MODEL: y ~ o.latent;",
       "ERROR: Cannot use the latent propensity for variable 'o'\n"
       "       because the variable does not have an outcome model specified."},
      {"latent propensity without probit link", "MODEL: y ~ o.latent; logit(o) ~ x;",
       "ERROR: A probit link is required to use the latent propensity\n"
       "       for variable 'o'"},
      {"named random effect of an outcome without model",
       "RANDOMEFFECT: u0 = m | 1[class];\nMODEL: y ~ x; k ~ u0;",
       "ERROR: Unable to find outcome model for variable 'm'.\n"
       "       This is required in order to estimate a random effect for it."},
      {"named random effect the model does not hold",
       "RANDOMEFFECT: u1 = y | x[class];\nMODEL: y ~ x | 1; k ~ u1;",
       "ERROR: The named random effect 'u1' was not\n       estimated in any model. \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(work_rows, base + c.commands + "\n");
    // Variables and models are built outside failure(), so these scripts have to pass both steps
    // and be refused by prepare() alone.
    build_variables();
    build_models();
    EXPECT_EQ(failure([this] { prepare(); }), c.message);
  }
}

}  // namespace
}  // namespace velto
