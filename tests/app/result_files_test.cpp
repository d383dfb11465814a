// SAVE files of the results: which files a key writes, their rows, columns,
// headers and number formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/input_file.hpp"
#include "core/error.hpp"
#include "input_file_fixture.hpp"
#include "results/dic.hpp"
#include "core/run_stat.hpp"
#include "results/summary.hpp"

namespace velto {
namespace {

using lines = std::vector<std::string>;

// Writes results through an InputFile whose SAVE statement names the paths, then reads the files
// back and compares names, rows and number formats. A test gets its record from record, passes it
// made-up draws or statistics instead of the results of a run, and checks the scratch folder with
// file and written. The draws encode chain, value and iteration in their digits, so a misplaced
// number reveals where it came from.
class ResultFilesTest : public testing_support::ScriptTest {
 protected:
  /// The script record with SAVE `save` and two chains.
  InputFile record(const std::string& save) {
    InputFile f = read("SAVE: " + save + ";");
    // No run sets the chain count here, so it is set by hand to match the two chains that draws
    // returns.
    f.chains = 2;
    return f;
  }

  lines file(const std::string& name) const {
    // A file that does not exist gives an empty list, so a comparison with expected rows fails
    // instead of stopping the test.
    std::ifstream in(folder / name);
    lines out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  /// Every file of the scratch folder but the script.
  std::vector<std::string> written() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename() != "script.imp") out.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted to make the comparison stable.
    // Expected lists must therefore be in sorted order too.
    std::sort(out.begin(), out.end());
    return out;
  }

  /// Two chains of 3 values and 3 iterations: chain c, value v, iteration t
  /// holds 100c + 10v + t.
  static Summary draws() {
    std::vector<arma::mat> chains;
    for (int c = 1; c <= 2; ++c) {
      arma::mat m(3, 3);
      for (arma::uword v = 0; v < m.n_rows; ++v)
        for (arma::uword t = 0; t < m.n_cols; ++t) m(v, t) = 100.0 * c + 10.0 * (v + 1) + (t + 1);
      // The matrix has values in rows and iterations in columns. Chain 2, value 1, iteration 1
      // holds 200 + 10 + 1 = 211.
      chains.push_back(m);
    }
    return Summary(chains, 3);
  }

  /// The csv rows of chain c's iterations, one per iteration.
  static lines chain_rows(const int& c) {
    // The file turns the matrix round, one line per iteration and one column per value. The first
    // line of chain 1 is '111,121,131'.
    lines out;
    for (int t = 1; t <= 3; ++t) {
      std::string row;
      for (int v = 1; v <= 3; ++v)
        row += (v > 1 ? "," : "") + std::to_string(100 * c + 10 * v + t);
      out.push_back(row);
    }
    return out;
  }

  // A joined file holds the three rows of chain 1 followed by the three of chain 2, with no blank
  // line or header between them.
  static lines joined_rows() {
    lines out = chain_rows(1);
    for (const auto& r : chain_rows(2)) out.push_back(r);
    return out;
  }
};

TEST_F(ResultFilesTest, DrawKeysWriteOneRowPerIterationJoinedOrPerChain) {
  struct row {
    std::string save, key;
    std::vector<std::pair<std::string, lines>> files;
  };
  const std::vector<row> table = {
      {"iterations = d.csv", "iterations", {{"d.csv", joined_rows()}}},
      {"iterations = d*.csv", "iterations", {{"d1.csv", chain_rows(1)}, {"d2.csv", chain_rows(2)}}},
      {"burn = b*.csv", "burn", {{"b1.csv", chain_rows(1)}, {"b2.csv", chain_rows(2)}}},
      {"burn = b.csv", "burn", {{"b.csv", joined_rows()}}},
      // Only the draw keys split by chain: elsewhere the star stays in the name.
      {"simple = s*.csv", "simple", {{"s*.csv", joined_rows()}}},
      {"correlations = r.csv", "correlations", {{"r.csv", joined_rows()}}},
  };
  for (const auto& t : table) {
    SCOPED_TRACE(t.save);
    // Clears the files of the previous row, since the check at the end of the loop expects exactly
    // the files of this one.
    for (const auto& name : written()) std::filesystem::remove(folder / name);
    record(t.save).write(draws(), t.key);
    std::vector<std::string> names;
    for (const auto& [name, rows] : t.files) {
      EXPECT_EQ(file(name), rows) << name;
      names.push_back(name);
    }
    EXPECT_EQ(written(), names);
  }
}

// Fixed form pads each number to 12 characters with 4 decimals, and exponent form has 10 decimals,
// both with one space between columns. The second write replaces the file, since its first line is
// then in the new form. In d2.dat that line is iteration 1 of chain 2.
TEST_F(ResultFilesTest, DrawsInFixedColumnsAndExponentForm) {
  InputFile f = record("iterations = d*.dat");
  f.write(draws(), "iterations");
  EXPECT_EQ(file("d2.dat").front(), "    211.0000     221.0000     231.0000");
  f.scientific = true;
  f.write(draws(), "iterations");
  EXPECT_EQ(file("d2.dat").front(), "2.1100000000e+02 2.2100000000e+02 2.3100000000e+02");
}

TEST_F(ResultFilesTest, EstimatesAreTheSummaryTableUnderItsColumnNames) {
  // Two selected columns give six in the file, because the quantiles expand to five.
  Summary::cols = {Summary::column::mean, Summary::column::quantiles};
  // A star outside BYGROUP is part of the file name.
  record("estimates = est*.csv").write(draws(), "estimates");
  const lines text = file("est*.csv");
  // One header and one row for each of the three values, which puts value 2 in text[2]. Its mean
  // is 1032 / 6 = 172.
  ASSERT_EQ(text.size(), 4u);
  EXPECT_EQ(text[0], "Mean,2.5%,25%,50%,75%,97.5%");
  // Value 2 over both chains: 121 122 123 221 222 223.
  EXPECT_EQ(text[2].substr(0, text[2].find(',')), "172");
}

// With label 2, the draw keys replace the star by label and chain, as in it2_1.csv, because they
// also split by chain. The other keys put the label alone.
TEST_F(ResultFilesTest, GroupFilesPutTheLabelForTheStar) {
  struct row {
    std::string save, key;
    std::vector<std::string> files;
  };
  const std::vector<row> table = {
      {"iterations = it*.csv", "iterations", {"it2_1.csv", "it2_2.csv"}},
      {"burn = b*.dat", "burn", {"b2_1.dat", "b2_2.dat"}},
      {"estimates = est*.csv", "estimates", {"est2.csv"}},
      {"correlations = r*.csv", "correlations", {"r2.csv"}},
      {"avgimp = avg*.dat", "avgimp", {"avg2.dat"}},
      {"varimp = var*.dat", "varimp", {"var2.dat"}},
      {"waldtest = w*.csv", "waldtest", {"w2.csv"}},
  };
  // Two data sets are added so that a variance between them exists.
  RunStat<arma::mat> stats;
  stats += arma::mat{{1, 2}};
  stats += arma::mat{{3, 2}};
  const arma::mat wald{{1, 1, 3.5, 0.06}};
  for (const auto& t : table) {
    SCOPED_TRACE(t.save);
    for (const auto& name : written()) std::filesystem::remove(folder / name);
    const InputFile f = record(t.save);
    if (t.key == "avgimp") {
      f.writeAvgImp("2", stats);
    } else if (t.key == "varimp") {
      f.writeVarImp("2", stats);
    } else if (t.key == "waldtest") {
      f.writeWaldTest("2", wald);
    } else {
      f.write("2", draws(), t.key);
    }
    EXPECT_EQ(written(), t.files);
    // The names are checked for each key, the content just for this one: the file ending in _2
    // must hold the rows of chain 2.
    if (t.key == "iterations") {
      EXPECT_EQ(file("it2_2.csv"), chain_rows(2));
    }
  }
}

TEST_F(ResultFilesTest, AGroupPathWithoutStarIsAnInternalFault) {
  const InputFile f = record("iterations = it.csv, avgimp = a.dat");
  try {
    f.write("2", draws(), "iterations");
    ADD_FAILURE() << "no error";
  } catch (const error_debug& e) {
    EXPECT_STREQ(e.what(), " No * in group data path.");
  }
  // The path is refused even with empty statistics, and the check below confirms that neither call
  // left a file behind.
  EXPECT_THROW(f.writeAvgImp("2", RunStat<arma::mat>()), error_debug);
  EXPECT_TRUE(written().empty());
}

// The script saves psr alone, so each call here finds no path for its key. The calls with a group
// label must return quietly as well: a missing path is not the fault of a path without a star.
TEST_F(ResultFilesTest, KeysWithoutAPathWriteNothing) {
  const InputFile f = record("psr = p.dat");
  RunStat<arma::mat> stats;
  stats += arma::mat(1, 1, arma::fill::ones);
  for (const char* key : {"iterations", "burn", "estimates", "simple", "correlations"}) {
    f.write(draws(), key);
    f.write("1", draws(), key);
  }
  f.writeAvgImp(stats);
  f.writeVarImp("1", stats);
  f.writeWaldTest(arma::mat{{1, 1, 2, 0.1}});
  f.writeLikelihoods(sem::DIC());
  EXPECT_TRUE(written().empty());
}

TEST_F(ResultFilesTest, AverageAndVarianceOfTheImputedValues) {
  InputFile f = record("avgimp = avg.csv, varimp = var.csv");
  f.savedNames = {"x", "y"};
  f.missingCode = "-99";
  RunStat<arma::mat> stats;
  // The second column's first value is never imputed (missing throughout).
  const double nan = arma::datum::nan;
  // The first cell takes 1, 3 and 8: the mean is 12 / 3 = 4 and the variance (9 + 1 + 16) / 2 =
  // 13, with n - 1 as divisor. The last cell takes 4, 8 and 6, giving 6 and 4. The constant 2 has
  // variance 0, and the cell of NaN comes out as the missing code.
  for (const arma::mat& m : {arma::mat{{1, nan}, {2, 4}}, arma::mat{{3, nan}, {2, 8}},
                             arma::mat{{8, nan}, {2, 6}}})
    stats += m;
  f.writeAvgImp(stats);
  f.writeVarImp(stats);
  EXPECT_EQ(file("avg.csv"), (lines{"4,-99", "2,6"}));
  EXPECT_EQ(file("var.csv"), (lines{"13,-99", "0,4"}));

  // Exponent form applies to the numbers but leaves the missing code as the text given.
  f.saveVariableNames = true;
  f.scientific = true;
  f.writeVarImp(stats);
  EXPECT_EQ(file("var.csv"), (lines{"x,y", "1.3000000000e+01,-99", "0.0000000000e+00,4.0000000000e+00"}));
}

// With a single data set the divisor n - 1 is 0, so each cell gets the missing code, right-aligned
// to the 12 characters of a number.
TEST_F(ResultFilesTest, OneImputedDataSetHasNoVarianceAndWritesTheMissingCode) {
  InputFile f = record("varimp = v.dat");
  RunStat<arma::mat> stats;
  stats += arma::mat{{1, 2}, {3, 4}};
  f.missingCode = "NA";
  f.writeVarImp(stats);
  EXPECT_EQ(file("v.dat"), (lines{"          NA           NA", "          NA           NA"}));
  // Without a code as text, the numeric missing value is written in the format of the other
  // numbers.
  f.missingCode.clear();
  f.missingValue = -9;
  f.writeVarImp(stats);
  EXPECT_EQ(file("v.dat").front(), "     -9.0000      -9.0000");
}

TEST_F(ResultFilesTest, WaldTestsOneRowEachBelowTheirHeader) {
  const InputFile f = record("waldtest = w.csv");
  f.writeWaldTest(arma::mat{{1, 2, 7.25, 0.0266}, {2, 1, 0.5, 0.4795}, {3, 3, 12, 0.0074}});
  const lines text = file("w.csv");
  ASSERT_EQ(text.size(), 4u);
  EXPECT_EQ(text[0], "test_number,df,statistic,probability");
  // The test number has to appear as a plain integer at the start of its row, in the order of the
  // matrix.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(text[i].substr(0, 2), std::to_string(i) + ",");
}

TEST_F(ResultFilesTest, LikelihoodsAlwaysInExponentFormAndHeaderAloneWithoutDraws) {
  const std::string header =
      "model_number,marginal_log_mean,conditional_log_mean,marginal_mean_ll,"
      "conditional_mean_ll,marginal_var_ll,conditional_var_ll";
  InputFile f = record("likelihood = l.csv");
  // Makes sure that the exponent form seen below comes from the likelihood writer and not from
  // this setting.
  ASSERT_FALSE(f.scientific);

  sem::DIC none;  // e.g. disable_dic, or fewer than two iterations
  // A single draw is too few for a variance, so the file holds just the header, as it does for an
  // empty record.
  none.log_likelihood += arma::cube(1, 2, 2, arma::fill::zeros);
  f.writeLikelihoods(none);
  EXPECT_EQ(file("l.csv"), lines{header});
  f.writeLikelihoods(sem::DIC());
  EXPECT_EQ(file("l.csv"), lines{header});

  // One unit, one model: slice 0 the model, slice 1 the sum over models.
  sem::DIC fit;
  // Both draws fill the whole cube with one value, so the marginal and conditional columns must
  // agree. The variance is (1 + 1) / 1 = 2, and the log mean is log((0.36788 + 0.04979) / 2) =
  // -1.56622.
  for (const double ll : {-1.0, -3.0}) {
    arma::cube c(1, 2, 2);
    c.fill(ll);
    fit.log_likelihood += c;
    fit.log_sum_exp += c;
  }
  f.writeLikelihoods(fit);
  const lines text = file("l.csv");
  // The header, the row of the sum over models numbered 0 or the model's own row, and one more:
  // two slices give two rows.
  ASSERT_EQ(text.size(), 3u);
  EXPECT_EQ(text[0], header);
  // Mean -2, variance 2; log mean of the likelihoods log((e^-1 + e^-3) / 2).
  EXPECT_EQ(text[1].substr(0, text[1].find(',', text[1].find(',') + 1)),
            "0.0000000000e+00,-1.5662191695e+00");
  EXPECT_NE(text[2].find("-2.0000000000e+00,-2.0000000000e+00,2.0000000000e+00,2.0000000000e+00"),
            std::string::npos);
  // The model number is in exponent form as well. The 17 characters are the 16 of the number and
  // the comma after it.
  EXPECT_EQ(text[2].substr(0, 17), "1.0000000000e+00,");
}

}  // namespace
}  // namespace velto
