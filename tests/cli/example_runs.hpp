#ifndef VELTO_TESTS_CLI_EXAMPLE_RUNS_HPP
#define VELTO_TESTS_CLI_EXAMPLE_RUNS_HPP

// Runs of the shipped examples and of the guide's scripts: the examples' data
// copied beside a script, chains cut short, and estimate rows read back out of
// the printed report.

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace velto {
namespace testing_support {

inline std::filesystem::path examples_folder() {
  return std::filesystem::path(VELTO_TEST_DATA_DIR) / ".." / ".." / "examples";
}

/// Copies every data file of examples/ into `folder`.
inline void copy_example_data(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator(examples_folder()))
    if (entry.path().extension() == ".dat")
      fs::copy_file(entry.path(), folder / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
}

/// The script with its chains cut short, so that a whole set runs in seconds:
/// 1,000 iterations, and a burn-in of at most 5,000 (the Metropolis steps of
/// some models tune over the first half of the burn-in, and the examples'
/// data sets are small).
inline std::string shortened(const std::string& script) {
  const std::regex burn(R"((^|\n)BURN:\s*([0-9]+)\s*;)");
  std::string s;
  auto at = script.cbegin();
  for (std::sregex_iterator it(script.begin(), script.end(), burn), end; it != end; ++it) {
    s.append(at, (*it)[0].first);
    s += (*it)[1].str() + "BURN: " + std::to_string(std::min(std::stoul((*it)[2]), 5000ul)) + ";";
    at = (*it)[0].second;
  }
  s.append(at, script.cend());
  return std::regex_replace(s, std::regex(R"((^|\n)ITERATIONS:[^;]*;)"), "$1ITERATIONS: 1000;");
}

/// `text` with its runs of blanks made one space, ends trimmed.
inline std::string squeezed(const std::string& text) {
  std::istringstream in(text);
  std::string out, word;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

struct interval_row {
  double lower = 0, upper = 0;
};

/// For every block whose heading line reads `block` (blanks squeezed), the
/// first row labelled `row` before the next block of the same kind: the
/// interval bounds under the last "2.5%" and "97.5%" column headings.
inline std::vector<interval_row> report_rows(const std::string& report, const std::string& block,
                                             const std::string& row) {
  std::vector<interval_row> out;
  std::istringstream in(report);
  const std::string kind = block.substr(0, block.find(':') + 1);
  bool inside = false, found = false;
  int lower_at = 2, upper_at = 3;  // numbers after the label: Median, StdDev, 2.5%, 97.5%
  for (std::string line; std::getline(in, line);) {
    const std::string s = squeezed(line);
    if (s == block) {
      inside = true;
      found = false;
      continue;
    }
    if (inside && !kind.empty() && s.rfind(kind, 0) == 0) inside = false;
    if (s.rfind("Parameters ", 0) == 0) {
      std::istringstream words(s.substr(11));
      int at = 0;
      for (std::string w; words >> w; ++at) {
        if (w == "2.5%") lower_at = at;
        if (w == "97.5%") upper_at = at;
      }
    }
    if (!inside || found || s.rfind(row + " ", 0) != 0) continue;
    std::istringstream numbers(s.substr(row.size()));
    std::vector<double> cells;
    for (std::string w; numbers >> w;) {
      try {
        cells.push_back(std::stod(w));
      } catch (...) {
        break;
      }
    }
    if (static_cast<int>(cells.size()) <= upper_at) continue;
    out.push_back({cells[lower_at], cells[upper_at]});
    found = true;
  }
  return out;
}

}  // namespace testing_support
}  // namespace velto

#endif
