#ifndef VELTO_TESTS_APP_RUN_DRAWS_HPP
#define VELTO_TESTS_APP_RUN_DRAWS_HPP

// What a finished analysis left on disk, read back for statistical checks:
// comma-separated number files, the parameter label file, and the Monte Carlo
// error of a posterior mean or standard deviation estimated from saved draws.

#include <armadillo>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velto {
namespace testing_support {

/// The numbers of a comma-separated file, one row per non-empty line, after
/// `skip` header lines. Throws when the file is missing or ragged.
inline arma::mat read_csv_numbers(const std::filesystem::path& path, int skip = 0) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::string line;
  for (int i = 0; i < skip && std::getline(in, line); ++i) {
  }
  std::vector<std::vector<double>> rows;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<double> row;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) row.push_back(std::stod(cell));
    if (!rows.empty() && row.size() != rows.front().size())
      throw std::runtime_error("ragged line in " + path.string() + ": " + line);
    rows.push_back(std::move(row));
  }
  arma::mat m(rows.size(), rows.empty() ? 0 : rows.front().size());
  for (arma::uword i = 0; i < m.n_rows; ++i)
    for (arma::uword j = 0; j < m.n_cols; ++j) m(i, j) = rows[i][j];
  return m;
}

/// The parameter numbers of a label file (counted from 1, as its lines give
/// them), keyed by "group|kind|label". The road line (number 0) is left out.
inline std::map<std::string, int> read_label_numbers(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::map<std::string, int> numbers;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> texts;
    std::size_t at = 0;
    for (int k = 0; k < 3; ++k) {
      const std::size_t open = line.find('"', at);
      const std::size_t close = open == std::string::npos ? open : line.find('"', open + 1);
      if (close == std::string::npos) throw std::runtime_error("bad label line: " + line);
      texts.push_back(line.substr(open + 1, close - open - 1));
      at = close + 1;
    }
    const int n = std::stoi(line.substr(at));
    if (n > 0) numbers[texts[0] + "|" + texts[1] + "|" + texts[2]] = n;
  }
  return numbers;
}

/// An estimate from MCMC draws with its Monte Carlo standard error.
struct mc_estimate {
  double value = 0.0;
  double mcse = 0.0;
};

/// Posterior mean and standard deviation of one parameter from the draws of
/// `chains` equally long chains stored one after another (as the iterations
/// file stores them), with Monte Carlo errors by non-overlapping batch means:
/// each chain is cut into `batches` batches, so the errors follow the draws'
/// own autocorrelation as long as a batch is much longer than it. The error of
/// the standard deviation comes from the batch means of the squared
/// deviations, by the delta method (d sd = d var / (2 sd)).
struct mc_moments {
  mc_estimate mean, sd;
};

inline mc_moments batch_moments(const arma::vec& draws, unsigned chains, unsigned batches = 25) {
  const arma::uword per_chain = draws.n_elem / chains;
  const arma::uword size = per_chain / batches;
  if (chains == 0 || size < 2 || per_chain * chains != draws.n_elem)
    throw std::runtime_error("draws do not split into equal chains and batches");
  mc_moments m;
  m.mean.value = arma::mean(draws);
  const arma::vec squares = arma::square(draws - m.mean.value);
  const double var = arma::mean(squares);
  m.sd.value = std::sqrt(var);
  arma::vec means(chains * batches), square_means(chains * batches);
  for (unsigned c = 0; c < chains; ++c)
    for (unsigned b = 0; b < batches; ++b) {
      const arma::uword first = c * per_chain + b * size;
      means(c * batches + b) = arma::mean(draws.subvec(first, first + size - 1));
      square_means(c * batches + b) = arma::mean(squares.subvec(first, first + size - 1));
    }
  const double root = std::sqrt(static_cast<double>(means.n_elem));
  m.mean.mcse = arma::stddev(means) / root;
  m.sd.mcse = arma::stddev(square_means) / root / (2.0 * m.sd.value);
  return m;
}

/// A row of a stored reference posterior: mean and SD with their Monte Carlo
/// errors.
struct reference_row {
  double mean = 0.0, sd = 0.0, mcse_mean = 0.0, mcse_sd = 0.0;
};

/// A reference posterior table by parameter name: '#' lines are comments, the
/// first other line the header "parameter mean sd mcse_mean mcse_sd".
inline std::map<std::string, reference_row> read_reference_table(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::map<std::string, reference_row> rows;
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    std::istringstream cells(line);
    std::string name;
    reference_row r;
    if (!(cells >> name >> r.mean >> r.sd >> r.mcse_mean >> r.mcse_sd))
      throw std::runtime_error("bad reference line: " + line);
    rows[name] = r;
  }
  return rows;
}

/// The saved draws of every labelled parameter, one column per label: the
/// iterations file read through its label file.
inline std::map<std::string, arma::vec> draws_by_label(const std::filesystem::path& iterations,
                                                        const std::filesystem::path& labels) {
  const arma::mat saved = read_csv_numbers(iterations);
  std::map<std::string, arma::vec> draws;
  for (const auto& [label, number] : read_label_numbers(labels))
    if (static_cast<arma::uword>(number) <= saved.n_cols)
      draws[label] = saved.col(static_cast<arma::uword>(number - 1));
  return draws;
}

/// A row of a stored reference posterior in comma-separated form: mean, SD,
/// Monte Carlo error of the mean and effective sample size.
struct csv_reference_row {
  double mean = 0.0, sd = 0.0, mcse = 0.0, ess = 0.0;
};

/// A reference posterior file "parameter,mean,sd,mcse,q2.5,q97.5,ess" (one
/// header line) by parameter name.
inline std::map<std::string, csv_reference_row> read_reference_csv(
    const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::map<std::string, csv_reference_row> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::stringstream cells(line);
    std::string name, mean, sd, mcse, low, high, ess;
    for (std::string* cell : {&name, &mean, &sd, &mcse, &low, &high, &ess})
      std::getline(cells, *cell, ',');
    rows[name] = {std::stod(mean), std::stod(sd), std::stod(mcse), std::stod(ess)};
  }
  return rows;
}

}  // namespace testing_support
}  // namespace velto

#endif
