// A three-category NOMINAL outcome with a random intercept and 10% of its
// records missing runs through the engine: alone, and as a predictor of a
// normal outcome (its missing categories then drawn by the Metropolis step).
// Estimates come per category; the saved data sets hold category codes only.
// Without a random intercept, on 600 records, the posterior agrees with an
// independent reference.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::run_engine;

// Four clusters of ten records: cluster id, the category n (1, 2 or 3; one
// record in ten missing), a predictor x and a continuous y.
const char* const data =
    "1 3 -1.2 -2.7\n1 2 1.5 1.2\n1 3 1.1 -0.2\n1 -99 -1.3 -2.4\n"
    "1 2 -0.7 0.8\n1 1 -0.1 -0.1\n1 3 -0.4 1.0\n1 1 1.0 2.0\n"
    "1 1 -0.4 -0.6\n1 1 0.5 -0.2\n2 2 2.0 1.8\n2 2 1.2 1.3\n"
    "2 2 0.7 3.6\n2 -99 2.1 1.6\n2 1 -0.4 0.3\n2 2 0.8 1.7\n"
    "2 2 1.5 1.8\n2 2 -0.7 2.4\n2 3 -0.5 -0.2\n2 1 2.5 2.2\n"
    "3 1 -0.0 -1.9\n3 2 0.2 0.2\n3 1 0.3 0.2\n3 -99 0.6 1.1\n"
    "3 2 2.2 1.1\n3 3 -0.7 -0.4\n3 2 1.3 2.7\n3 3 0.2 -1.1\n"
    "3 2 0.8 1.9\n3 3 0.8 -1.0\n4 1 -0.8 -0.6\n4 1 0.2 0.5\n"
    "4 1 -1.3 -3.8\n4 -99 2.8 3.3\n4 2 -0.6 1.1\n4 2 0.5 0.3\n"
    "4 1 2.1 1.8\n4 1 -1.9 -0.9\n4 2 -0.3 -1.6\n4 2 0.1 0.6\n";

const std::string base =
    "DATA: d.dat;\nVARIABLES: id n x y;\nMISSING: -99;\nCLUSTERID: id;\nNOMINAL: n;\n"
    "FIXED: x;\nSEED: 7;\nBURN: 50;\nITERATIONS: 50;\nNIMPS: 2;\nSAVE: stacked = imps.dat;\n";

class NominalCliTest : public testing_support::ScriptTest {};

TEST_F(NominalCliTest, EstimatesPerCategoryAndImputedCategoryCodes) {
  struct row {
    const char* what;
    std::string model;
  };
  const std::vector<row> rows = {
      {"alone", "MODEL: n ~ x | 1;\n"},
      {"predicting a normal outcome", "MODEL: n ~ x | 1; y ~ n x;\n"},
  };
  write(data, "d.dat");
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    write(base + r.model, "s.imp");
    const auto o = run_engine(folder, {"s.imp"});
    ASSERT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;
    // The estimates of each non-reference category under its own heading.
    const std::size_t first = o.out.find("\nn.2 ");
    const std::size_t second = o.out.find("\nn.3 ");
    EXPECT_NE(first, std::string::npos) << o.out;
    EXPECT_NE(second, std::string::npos) << o.out;
    EXPECT_LT(first, second);

    // imp#, id, n, x, y: 2 imputations of 40 records, n a category value.
    std::ifstream saved(folder / "imps.dat");
    std::set<double> codes;
    double imp, id, n, x, y;
    int records = 0;
    while (saved >> imp >> id >> n >> x >> y) {
      codes.insert(n);
      ++records;
    }
    EXPECT_EQ(records, 80);
    EXPECT_EQ(codes, (std::set<double>{1.0, 2.0, 3.0}));
  }
}

// tests/data/nominal_one_level.dat (make_nominal_one_level.cpp): 600 records
// of y (1, 2 or 3; 63 missing at random, coded -99), x1 and x2 (0/1).
// tests/data/nominal_one_level.txt: the posterior of the multinomial logit
// y ~ x1 x2 under the engine's N(0, 5) coefficient priors, a long
// random-walk Metropolis run of nominal_one_level_reference.cpp. Two chains
// of 5,000 sampling draws; the engine's Monte Carlo errors by batch means
// (25 batches per chain). Each mean and SD, of the coefficients and of the
// odds ratios, lies within 4 sqrt(mcse_engine^2 + mcse_reference^2) of the
// reference.
TEST_F(NominalCliTest, OneLevelPosteriorMatchesTheReference) {
  std::filesystem::copy_file(std::string(VELTO_TEST_DATA_DIR) + "/nominal_one_level.dat",
                             folder / "nominal_one_level.dat");
  write("DATA: nominal_one_level.dat;\nVARIABLES: y x1 x2;\nNOMINAL: y;\nMISSING: -99;\n"
        "FIXED: x1 x2;\nMODEL: y ~ x1 x2;\nSEED: 90210;\nCHAINS: 2;\nBURN: 500;\n"
        "ITERATIONS: 10000;\nOPTIONS: scientific;\n"
        "SAVE: iterations = draws.csv; labelfile = labels.dat;\n",
        "s.imp");
  const auto o = run_engine(folder, {"s.imp"});
  ASSERT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");
  const std::map<std::string, arma::vec> draws =
      testing_support::draws_by_label(folder / "draws.csv", folder / "labels.dat");
  const auto reference = testing_support::read_reference_table(
      std::string(VELTO_TEST_DATA_DIR) + "/nominal_one_level.txt");
  ASSERT_EQ(reference.size(), 12u);
  for (const auto& [name, ref] : reference) {
    SCOPED_TRACE(name);
    // "y2_odds_ratio_x1" is "y.2|Odds Ratio|x1"; "y3_intercept" is
    // "y.3|Beta|Intercept".
    const std::string category = "y." + name.substr(1, 1);
    std::string term = name.substr(3);
    const bool odds = term.rfind("odds_ratio_", 0) == 0;
    if (odds) term = term.substr(11);
    if (term == "intercept") term = "Intercept";
    const std::string label = category + (odds ? "|Odds Ratio|" : "|Beta|") + term;
    const auto column = draws.find(label);
    ASSERT_NE(column, draws.end()) << label;
    ASSERT_EQ(column->second.n_elem, 10000u);
    const testing_support::mc_moments engine = testing_support::batch_moments(column->second, 2);
    EXPECT_NEAR(engine.mean.value, ref.mean, 4.0 * std::hypot(engine.mean.mcse, ref.mcse_mean));
    EXPECT_NEAR(engine.sd.value, ref.sd, 4.0 * std::hypot(engine.sd.mcse, ref.mcse_sd));
  }
}

}  // namespace
}  // namespace velto
