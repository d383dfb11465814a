#ifndef VELTO_TESTS_RESULTS_OUTCOME_REPORT_SUPPORT_HPP
#define VELTO_TESTS_RESULTS_OUTCOME_REPORT_SUPPORT_HPP

// A chain sampler to call the estimate printers on, and summaries whose
// statistics are chosen by the test.

#include <armadillo>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "results/summary.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/mcmc_fixtures.hpp"

namespace velto {
namespace report_test {

/// The default summary columns.
inline const std::vector<std::string>& default_columns() {
  static const std::vector<std::string> names = {"Median", "StdDev", "2.5%", "97.5%",
                                                 "ChiSq",  "PValue", "N_Eff"};
  return names;
}

/// A table of ready statistics: row r, column c holds r + 1 + (c + 1) / 10,
/// so every printed cell names its row and column.
inline Summary statistics(arma::uword rows,
                          const std::vector<std::string>& names = default_columns()) {
  arma::Mat<double> table(rows, names.size());
  for (arma::uword r = 0; r < rows; ++r)
    for (arma::uword c = 0; c < names.size(); ++c) table(r, c) = r + 1.0 + (c + 1.0) / 10.0;
  Summary s;
  s.names = names;
  s.chains = {table};
  s.n_iter = 1;
  return s;
}

/// A sampler over one outcome and the intercept: nothing on the covariate
/// side, no outcome set, no conditional effects.
inline std::unique_ptr<sem::Mcmc> bare_sampler() {
  mcmc_test::table t;
  t.intercept();
  auto y = t.add("y", 0);
  y->outcome();
  t.set(y, {1.0, 2.0, 4.0});
  return std::make_unique<sem::Mcmc>(t.list, t.data(), 7, -1, 0.01);
}

/// Compares `text` with the stored report text tests/data/report/`name`.
/// VELTO_UPDATE_GOLDEN=1 rewrites the file instead; read every changed file
/// by hand before keeping it.
inline void expect_golden(const std::string& name, const std::string& text) {
  const std::string path = std::string(VELTO_TEST_DATA_DIR) + "/report/" + name;
  if (std::getenv("VELTO_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing " << path;
  std::ostringstream stored;
  stored << in.rdbuf();
  EXPECT_EQ(text, stored.str()) << "report text differs from " << path;
}

/// The number of bytes `print` wrote to its stream before it threw
/// `error_debug`; -1 when it did not throw.
template <class Print>
long written_before_failure(Print print) {
  char* buffer = nullptr;
  std::size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  bool failed = false;
  try {
    print(f);
  } catch (const error_debug&) {
    failed = true;
  }
  std::fclose(f);
  std::free(buffer);
  return failed ? static_cast<long>(size) : -1;
}

/// The lines of a text that begin with `start`, in order.
inline std::vector<std::string> lines_starting(const std::string& text, const std::string& start) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, start.size(), start) == 0) found.push_back(line);
  return found;
}

}  // namespace report_test
}  // namespace velto

#endif
