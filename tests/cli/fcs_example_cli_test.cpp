// The shipped fully conditional example, run by the built engine (its speed
// is measured by bench/run_analysis_bench.sh).
#include <gtest/gtest.h>

#include <armadillo>

#include <cmath>
#include <filesystem>
#include <string>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

using testing_support::run_engine;

class FcsExampleCliTest : public testing_support::ScriptTest {};

TEST_F(FcsExampleCliTest, ImputesEveryKindOfVariable) {
  const std::filesystem::path examples =
      std::filesystem::path(VELTO_TEST_DATA_DIR) / ".." / ".." / "examples";
  for (const char* name : {"fcs.imp", "fcs.dat"})
    std::filesystem::copy_file(examples / name, folder / name);
  const auto o = run_engine(folder, {"fcs.imp"});
  ASSERT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out.find("ERROR"), std::string::npos) << o.out;

  for (const char* part : {"  Incomplete continuous:  math\n", "  Incomplete ordinal:     attitude\n",
                           "  Incomplete nominal:     track\n", "\nPREDICTOR MODEL ESTIMATES:\n"})
    EXPECT_NE(o.out.find(part), std::string::npos) << part << "\n" << o.out;

  // 20 data sets of the 600 records, observed cells as read, the missing
  // ones filled with values of their kind.
  arma::mat given, stacked;
  ASSERT_TRUE(given.load((folder / "fcs.dat").string(), arma::raw_ascii));
  ASSERT_TRUE(stacked.load((folder / "fcs_imps.dat").string(), arma::raw_ascii));
  ASSERT_EQ(stacked.n_rows, 20 * given.n_rows);
  ASSERT_EQ(stacked.n_cols, given.n_cols + 1);
  for (arma::uword r = 0; r < stacked.n_rows; ++r) {
    const arma::uword i = r % given.n_rows;
    for (arma::uword c = 0; c < given.n_cols; ++c) {
      const double value = stacked(r, c + 1);
      if (given(i, c) != -999) {
        ASSERT_NEAR(value, given(i, c), 5e-4) << r << "," << c;
      } else if (c == 3) {
        ASSERT_TRUE(value == 1 || value == 2 || value == 3 || value == 4) << value;
      } else if (c == 4) {
        ASSERT_TRUE(value == 1 || value == 2 || value == 3) << value;
      } else {
        ASSERT_TRUE(std::isfinite(value) && value != -999) << value;
      }
    }
  }
}

}  // namespace
}  // namespace velto
