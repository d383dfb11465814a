#ifndef VELTO_TESTS_CLI_DRAWS_SCRIPT_HPP
#define VELTO_TESTS_CLI_DRAWS_SCRIPT_HPP

// A script run by the built engine whose SAVE line writes the kept draws to
// "draws.csv" and the label file to "labels.dat", both read back.

#include <armadillo>

#include <filesystem>
#include <map>
#include <string>

#include "app/input_file_fixture.hpp"
#include "app/run_draws.hpp"
#include "cli/engine_run.hpp"

namespace velto {
namespace testing_support {

class DrawsScriptTest : public ScriptTest {
 protected:
  /// Copies the test data file `name` into the folder.
  void copy_data(const std::string& name) {
    std::filesystem::copy_file(std::string(VELTO_TEST_DATA_DIR) + "/" + name, folder / name,
                               std::filesystem::copy_options::overwrite_existing);
  }

  /// Runs `script` as "a.imp"; exit code 0 and nothing on standard error.
  /// Returns the report; `draws` and `numbers` hold what it saved.
  std::string run_saving_draws(const std::string& script) {
    write(script, "a.imp");
    const engine_outcome o = run_engine(folder, {"a.imp"});
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(o.err, "");
    draws = read_csv_numbers(folder / "draws.csv");
    numbers = read_label_numbers(folder / "labels.dat");
    return o.out;
  }

  arma::mat draws;
  std::map<std::string, int> numbers;
};

}  // namespace testing_support
}  // namespace velto

#endif
