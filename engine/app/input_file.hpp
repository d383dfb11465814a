#ifndef VELTO_APP_INPUT_FILE_HPP
#define VELTO_APP_INPUT_FILE_HPP

#include <armadillo>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/chain_info.hpp"
#include "app/nominal_name.hpp"
#include "core/random.hpp"
#include "core/random_effect.hpp"
#include "core/variable.hpp"
#include "model/block.hpp"
#include "core/run_stat.hpp"

namespace velto {

class ModelList;
class Summary;
class VariableList;
namespace model {
class waldtest;
}
namespace sem {
struct DIC;
class SimpleList;
}
struct by_group;

/// The record of one input script: every command's content, the script's
/// generator and the settings that later stages read and fill. Building it
/// reads the whole script and makes the script's folder the working directory.
///
/// Counts that the script may leave out start at `unset`. Copies share `rng`
/// and `blockMap`, so the records of BYGROUP groups draw from one generator.
class InputFile {
 public:
  /// Value of a count that the script did not give.
  static constexpr std::uint32_t unset = 4294967295u;
  /// Largest NIMPS: the imputation store holds NIMPS + 1 data sets.
  static constexpr std::uint32_t max_imputations = 1000000u;

  /// Names declared per cluster identifier (lower case; "" for the level of
  /// the records), keys kept in the order in which the script names them.
  class name_table {
   public:
    std::vector<std::pair<std::string, std::vector<std::string>>> entries;

    /// The names under `key`; a new empty entry when there is none.
    std::vector<std::string>& operator[](const std::string& key);
    /// The names under `key`, or null.
    const std::vector<std::string>* find(const std::string& key) const;

    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    auto begin() const { return entries.begin(); }
    auto end() const { return entries.end(); }
  };

  // Command-line settings that win over the script's own statements; set
  // before any script is read. Defined with the other start-up tables.
  static std::int32_t globalSeed;  ///< -1: not given
  static std::string dataPath;
  static std::string impPathStacked;
  static std::string impPathStacked0;
  static std::string impPathSeparate;
  static std::string impPathDataSet;
  static std::string iterationsPath;
  static std::string estimatesPath;
  static std::string psrPath;
  static std::string burnPath;
  static std::string waldtestPath;
  static std::string corrsPath;

  /// Texts that may not occur inside a variable name.
  static std::vector<std::string> invalid_strings;

  std::unordered_map<std::shared_ptr<data::variable>, std::vector<random_effect>> randomEffects;
  std::unordered_map<std::string, std::string> savePaths;  ///< SAVE key to path
  std::vector<std::string> variableNames;
  std::vector<std::string> clusterIds;
  std::string dataFile;
  std::string missingCode;
  std::string groupVariable;
  arma::uvec groupRecords;
  std::vector<std::string> simpleStatements;
  std::vector<std::string> transformStatements;
  std::vector<std::string> randomEffectStatements;
  std::vector<std::string> parameterStatements;
  std::vector<std::string> ordinalNames;
  std::vector<std::string> countNames;
  std::vector<nominal_name> nominalEntries;
  std::vector<std::string> fixedNames;
  std::vector<std::string> grandMeanNames;
  std::vector<std::string> groupMeanNames;
  std::vector<std::string> fcsNames;
  std::vector<std::string> weightNames;
  std::vector<std::vector<std::string>> waldTests;
  std::vector<block::one_model> simulateStatements;
  std::vector<block::one_model> modelStatements;
  block::map blockMap;
  name_table factors;   ///< FACTORS (also LATENT): latent variables per level
  name_table phantoms;  ///< PHANTOM: phantom variables per level
  std::shared_ptr<Random> rng;
  std::vector<std::string> savedNames;
  std::vector<std::uint32_t> missingStatus;
  bool fixedGiven = false;
  std::uint32_t nVariables = 0;
  std::uint32_t nRecords = 0;
  std::vector<arma::mat> imputations;
  std::uint32_t iterations = unset;
  std::uint32_t burn = unset;
  std::int32_t seed = globalSeed;
  std::uint32_t thin = unset;
  std::uint32_t nimps = unset;
  std::uint32_t processors = unset;
  double missingValue = arma::datum::nan;
  std::uint32_t chains = 2;
  double iccCutoff = 0.01;
  double startsDispersion = 1.0;
  std::uint32_t tuneCheck = 100;
  bool checkCovariances = true;
  bool dropEmptyRecords = true;
  std::int32_t framework = 2;  ///< 0 nomean/noclmean, 1 manifest, 2 latent
  bool hev = false;
  bool randomStarts = true;
  bool scientific = false;
  bool mice = false;
  bool covariateModel = false;
  bool psr = true;
  bool tuneInfo = true;
  bool tuneAbridged = true;
  bool saveLatent = false;
  bool saveResid = false;
  bool savePred = false;
  bool labels = false;
  bool saveVariableNames = false;
  bool listwise = false;
  std::int32_t resvarPrior = 2;  ///< residual-variance prior code, 1 to 3
  std::int32_t raneffPrior = 2;  ///< random-effect prior code, 1 to 3
  bool resvarPriorSet = false;
  bool raneffPriorSet = false;
  std::int32_t xprior = -1;

  /// Reads the script at `path`. Throws `error` for every fault of the script.
  explicit InputFile(const std::string& path);

  InputFile(const InputFile&) = default;
  InputFile(InputFile&&) = default;
  InputFile& operator=(const InputFile&) = default;
  InputFile& operator=(InputFile&&) = default;
  ~InputFile() = default;

  /// Applies the keywords of one OPTIONS statement.
  void parseOptions(const std::vector<std::string>& words);
  /// Stores one "key = path" entry of a SAVE statement.
  void parseSaveLine(const std::string& entry);
  /// Applies one DEBUG statement (its whole text).
  void parseDebug(const std::string& statement);
  /// Validates the script as a whole after it was read.
  void check();

  // --- options ---
  /// Prints the section of algorithmic options to the report stream.
  void printOptions() const;
  // --- end options ---

  // --- data acquisition and TRANSFORM ---
  /// The run's data matrix (records x variables, NaN for a missing value),
  /// read from the DATA file or generated by SIMULATE, then extended by the
  /// TRANSFORM statements, one column per entry of `variableNames`. Fills
  /// `variableNames`, `nVariables`, `nRecords` and slot 0 of `imputations`,
  /// writes the SAVE "dataset" file and checks every variable name. Extends
  /// the name list, so it runs once per script. Throws `error`.
  arma::mat data();
  // --- end data acquisition and TRANSFORM ---

  // --- variables, models and data preparation ---
  /// The run's variable list: one descriptor per data column, then the
  /// intercept "1", the dummy codes, the FACTORS and PHANTOM variables and the
  /// named random effects, each index its column. Appends the intercept and
  /// dummy-code columns to `data`, fills `missingStatus` and `randomEffects`,
  /// and prints the note on automatically chosen reference groups. Throws `error`.
  VariableList variableList(arma::mat& data);
  /// The run's model list from the MODEL and PARAMETER statements, with
  /// complete covariates fixed when nothing asks otherwise, heterogeneous
  /// variances, sampling weights, the generated names and the MODEL defines.
  /// Sets fixed flags and roles in `variables`. Throws `error`.
  ModelList modelList(VariableList& variables);
  /// Prepares `data` for the samplers: removes records as asked, refuses
  /// undefined covariances and single-category variables, appends the working
  /// columns and registers them in the shared descriptors, and rebinds the
  /// MODEL defines. Runs once per data set. Throws `error`; warnings queued.
  void update(arma::mat& data, const VariableList& variables, ModelList& models);
  /// Whether a MODEL statement or the FCS list names the variable.
  bool analysed(const std::string& name) const;
  // --- end variables, models and data preparation ---

  // --- Wald tests, conditional effects and groups ---
  /// One test per WALDTEST command, in script order: the differences of its
  /// restricted equations from `models` and its parameter equalities.
  /// Throws `error`.
  std::vector<model::waldtest> waldtests(VariableList& variables, const ModelList& models) const;
  /// The conditional effects of the SIMPLE statements, one group per model
  /// position after merging. Queues warnings; throws `error`.
  sem::SimpleList simpleSlopes(const VariableList& variables, const ModelList& models) const;
  /// The BYGROUP groups in ascending order of the group value, each with its
  /// records and its own copy of this record. Empties `imputations`.
  /// Throws `error`.
  std::vector<by_group> groups();
  // --- end Wald tests, conditional effects and groups ---

  // --- SIMULATE ---
  /// Generates the data set of the SIMULATE statements (the script has no data
  /// file). Fills an empty variable-name list with the generated column names;
  /// otherwise keeps the listed columns in list order. Throws `error`.
  arma::mat parseSimulate();
  /// Prints the variable order of the saved simulated data set to the report
  /// stream; nothing when SAVE names no "dataset".
  void simulateSaveInfo() const;
  // --- end SIMULATE ---

  // --- chain plans and imputed data sets ---
  /// One plan per chain, in chain order: shares of ITERATIONS and NIMPS (the
  /// first chains take the remainders, imputation numbers interleaved), the
  /// start dispersions (chain 1 undispersed) and save callbacks bound to this
  /// record, which must outlive the chains. Draws from `rng` when random
  /// starts are on. Throws `error` when there are more chains than iterations.
  std::vector<chain_info> chainInfo();
  /// The save callback of the chains: writes the separate file of imputation
  /// `number` and keeps the data set in its slot of `imputations` for the
  /// stacked files. Runs on the chain threads; each number comes once.
  void saveDataFunction(const arma::Mat<double>& data, const std::int32_t& number);
  /// Prints the variable order of the imputed data sets and writes the files
  /// that need every imputation (stacked layouts; separate files of a group).
  void writeData() const;
  /// Merges the groups' imputations back into data sets of all records, then
  /// does what `writeData()` does.
  void writeData(const std::vector<by_group>& groups);
  // --- end chain plans and imputed data sets ---

  // --- result files ---
  /// Writes the SAVE file of `key` ("iterations", "burn", "estimates",
  /// "simple" or "correlations") from the chains' draws; nothing without a path.
  void write(const Summary& summary, const std::string& key) const;
  /// The same for one BYGROUP group: every "*" of the path becomes `label`.
  void write(const std::string& label, const Summary& summary, const std::string& key) const;
  /// Mean of every imputed value over the accumulated data sets.
  void writeAvgImp(const RunStat<arma::Mat<double>>& stats) const;
  void writeAvgImp(const std::string& label, const RunStat<arma::Mat<double>>& stats) const;
  /// Sample variance of every imputed value over the accumulated data sets.
  void writeVarImp(const RunStat<arma::Mat<double>>& stats) const;
  void writeVarImp(const std::string& label, const RunStat<arma::Mat<double>>& stats) const;
  /// One row per Wald test: number, df, statistic, probability.
  void writeWaldTest(const arma::Mat<double>& results) const;
  void writeWaldTest(const std::string& label, const arma::Mat<double>& results) const;
  /// The likelihood summaries of the model fit, always in exponent form.
  void writeLikelihoods(const sem::DIC& fit) const;
  void writeLikelihoods(const std::string& label, const sem::DIC& fit) const;
  // --- end result files ---

  // --- validation ---
  /// The report file of `--output`, absolute; empty when the report goes to
  /// standard output. The validation keeps it off the script's inputs and
  /// outputs and clears it when it refuses it, so that no report is written.
  static std::string reportPath;
  /// The script's path made absolute before the working directory changed.
  std::string scriptPath;

  /// True when the SAVE key has a path. Throws `error_debug` for a key that
  /// is not in the table.
  bool isWrite(const std::string& key) const;
  /// The SAVE key's path.
  std::string writePath(const std::string& key) const;
  /// The SAVE key's path with every "*" replaced by a group's label.
  std::string writePath(const std::string& label, const std::string& key) const;

 protected:
  struct unchecked_t {};
  /// Reads the script without the final validation; for tests of the reader.
  InputFile(const std::string& path, unchecked_t);
  // --- end validation ---

 private:
  struct reader;  // state kept only while the constructor runs
  /// The likelihood table of `fit` at `path`.
  void saveLikelihoods(const std::string& path, const sem::DIC& fit) const;
};

}  // namespace velto

#endif
