// Replays the seed inputs of the reader harnesses (data files, expressions,
// MODEL and PARAMETER statements) and every input they ever found failing:
// each must keep its reader's contract exactly as the harness checks it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../fuzz/data_file_check.hpp"
#include "../fuzz/expression_check.hpp"
#include "../fuzz/model_statement_check.hpp"
#include "../fuzz/parameter_statement_check.hpp"

namespace velto {
namespace {

TEST(ReaderFuzzReplay, EverySavedInputKeepsItsReadersContract) {
  const std::filesystem::path saved =
      std::filesystem::path(VELTO_TEST_DATA_DIR) / ".." / ".." / "fuzz";
  const struct {
    const char* name;
    std::string (*check)(const std::string&);
  } harnesses[] = {
      {"data_file", fuzz::data_file_check},
      {"expression", fuzz::expression_check},
      {"model_statement", fuzz::model_statement_check},
      {"parameter_statement", fuzz::parameter_statement_check},
  };
  for (const auto& h : harnesses) {
    std::size_t replayed = 0;
    for (const char* folder : {"corpus", "crashes"}) {
      const std::filesystem::path inputs = saved / folder / h.name;
      if (!std::filesystem::is_directory(inputs)) continue;
      for (const auto& entry : std::filesystem::directory_iterator(inputs)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string input((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        EXPECT_EQ(h.check(input), "") << entry.path();
        ++replayed;
      }
    }
    EXPECT_GT(replayed, 0u) << h.name;
  }
}

}  // namespace
}  // namespace velto
