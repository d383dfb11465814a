#ifndef VELTO_TESTS_RESULTS_SUMMARY_SETTINGS_HPP
#define VELTO_TESTS_RESULTS_SUMMARY_SETTINGS_HPP

#include "results/summary.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace velto::testing {

/// Restores the run-wide Summary settings after each test.
class SummarySettings : public ::testing::Test {
 protected:
  void SetUp() override {
    Summary::cols.clear();
    Summary::supress_print = true;
    Summary::splitChain = true;
    Summary::interval = 100;
  }
  void TearDown() override {
    Summary::cols = cols_;
    Summary::supress_print = supress_;
    Summary::splitChain = split_;
    Summary::interval = interval_;
  }

 private:
  std::vector<Summary::column> cols_ = Summary::cols;
  bool supress_ = Summary::supress_print;
  bool split_ = Summary::splitChain;
  std::uint64_t interval_ = Summary::interval;
};

/// The text a printer writes to a FILE*.
template <class Print>
std::string printed(Print print) {
  char* buf = nullptr;
  std::size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  try {
    print(f);
  } catch (...) {
    std::fclose(f);
    std::free(buf);
    throw;
  }
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

/// The message of the exception of type E that `call` throws, or "" when none.
template <class E, class Call>
std::string thrown(Call call) {
  try {
    call();
  } catch (const E& e) {
    return e.what();
  }
  return "";
}

/// The stored AR(1) draws of the reference script: chain k (of 4) holds 3 rows,
/// phi = 0, 0.5 and 0.9, of 5000 draws each.
inline std::vector<arma::Mat<double>> ar1_chains() {
  arma::Mat<double> columns;
  const std::string path = std::string(VELTO_TEST_DATA_DIR) + "/../results/reference/ar1_draws.csv";
  if (!columns.load(path, arma::csv_ascii) || columns.n_cols != 12)
    throw std::runtime_error("cannot read " + path);
  std::vector<arma::Mat<double>> chains;
  for (arma::uword k = 0; k < 4; ++k) {
    arma::Mat<double> chain(3, columns.n_rows);
    for (arma::uword p = 0; p < 3; ++p) chain.row(p) = columns.col(p * 4 + k).t();
    chains.push_back(chain);
  }
  return chains;
}

}  // namespace velto::testing

#endif
