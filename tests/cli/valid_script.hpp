#ifndef VELTO_TESTS_CLI_VALID_SCRIPT_HPP
#define VELTO_TESTS_CLI_VALID_SCRIPT_HPP

// A small script that passes validation, with its data file, and the options
// section that a run of it prints.

#include <filesystem>
#include <fstream>
#include <string>

namespace velto {
namespace testing_support {

/// Single-level regression on d.dat; two chains, no warnings.
inline const char* valid_script() {
  return "DATA: d.dat;\nVARIABLES: y x;\nMODEL: y ~ x;\nSEED: 5;\nBURN: 10;\nITERATIONS: 10;\n";
}

inline const char* valid_data() { return "1 2\n3 4\n"; }

/// Writes the script as `name` and its data file beside it.
inline void write_valid_script(const std::filesystem::path& folder, const std::string& name,
                               const std::string& extra = "") {
  const std::filesystem::path script = folder / name;
  std::filesystem::create_directories(script.parent_path());
  std::ofstream(script, std::ios::binary) << valid_script() << extra;
  std::ofstream(script.parent_path() / "d.dat", std::ios::binary) << valid_data();
}

/// The options section of `valid_script`.
inline const char* valid_script_options() {
  return "\nALGORITHMIC OPTIONS SPECIFIED:\n\n"
         "  Imputation method:                 Fully Bayesian model-based\n"
         "  MCMC algorithm:                    Full conditional Metropolis sampler with\n"
         "                                       Auto-Derived Conditional Distributions\n"
         "  Between-cluster imputation model:  Not applicable, single-level imputation\n"
         "  Prior for random effect variances: Not applicable, single-level imputation\n"
         "  Prior for residual variances:      Zero sum of squares, df = -2 (PRIOR2)\n"
         "  Prior for predictor variances:     Unit sum of squares, df = 2 (XPRIOR1)\n"
         "  Chain Starting Values:             Random starting values\n"
         "\n";
}

}  // namespace testing_support
}  // namespace velto

#endif
