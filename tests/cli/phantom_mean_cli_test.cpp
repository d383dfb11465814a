// A correlation with a variable's cluster mean beside one with the variable
// itself, run through the engine: the two phantoms stay apart, and the run
// ends normally rather than with an internal error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/input_file_fixture.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace {

class PhantomMeanCliTest : public testing_support::ScriptTest {};

TEST_F(PhantomMeanCliTest, AVariableAndItsClusterMeanCorrelateWithAThird) {
  const std::filesystem::path data =
      std::filesystem::path(VELTO_TEST_DATA_DIR) / ".." / ".." / "examples" / "cluster_means.dat";
  std::filesystem::copy_file(data, folder / "cluster_means.dat",
                             std::filesystem::copy_options::overwrite_existing);
  write("DATA: cluster_means.dat;\nVARIABLES: cluster x y;\nCLUSTERID: cluster;\n"
        "MISSING: -999;\nMODEL: y ~ 1; x ~ 1; y <-> x; y.mean <-> x;\n"
        "SEED: 1;\nBURN: 10;\nITERATIONS: 20;\n",
        "a.imp");
  const auto o = testing_support::run_engine(folder, {"a.imp"});
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out.find("DEBUG ERROR"), std::string::npos) << o.out;
}

}  // namespace
}  // namespace velto
