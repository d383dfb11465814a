// Validation of a script that was read: whether its commands can run
// together, the counts it may leave open, its output paths and its names.
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/application.hpp"
#include "app/chain_info.hpp"
#include "app/file_system.hpp"
#include "app/hardware_threads.hpp"
#include "app/input_file.hpp"
#include "app/name_rules.hpp"
#include "app/output_paths.hpp"
#include "app/save_keys.hpp"
#include "core/error.hpp"
#include "core/letter_case.hpp"
#include "core/warning.hpp"

namespace velto {

// Walks through the record in one pass and throws at the first fault, so the order of the tests
// decides which message appears. Some settings that cannot be honoured are changed in place
// instead, with a text queued in warning::buffer. Later tests build on earlier ones: iterations is
// settled before it is compared with chains and nimps, and after the framework test a run outside
// the latent framework is known to use FCS. A script that only generates data leaves early.
std::string InputFile::reportPath;

namespace {

// The path shown is the one that was tried, so a SAVE path with an asterisk appears with its
// replacement already made.
std::string cannot_create(const std::string& path) {
  return "ERROR: File \"" + path + "\" cannot be created.\n" +
         "       Please check that the file path is correct in SAVE command.";
}

}  // namespace

// This is more than a test: it can set iterations, hev, processors and xprior, and it adds empty
// savePaths entries for keys without a path. It may also switch off chain_info::compute_corrs,
// which is static and therefore not limited to this record.
void InputFile::check() {
  const bool data = !dataFile.empty();
  const bool simulate = !simulateStatements.empty();
  const bool model = !modelStatements.empty();
  const bool fcs = !fcsNames.empty();
  const bool bygroup = !groupVariable.empty();
  const bool latent = framework == 2;

  // Data source.
  if (!data && !simulate) throw error("ERROR: Missing DATA command.");
  if (simulate && !model && !fcs) {
    // Only a data set is generated; its SAVE files still must not hit an input.
    compare_paths(*this, "");
    // The counts are not completed on this road: iterations, burn, seed and processors keep
    // whatever the script or the defaults gave, including unset.
    return;
  }
  // Without a data file SIMULATE must be present here, since the first test has thrown otherwise.
  if (!data && bygroup) throw error("ERROR: SIMULATE command is not supported with BYGROUP command.");
  if (data && simulate)
    throw error("ERROR: Cannot specify both the DATA command and SIMULATE command.");

  // Imputation output.
  if (nimps != unset && !isWrite("stacked") && !isWrite("stacked0") && !isWrite("separate") &&
      !isWrite("avgimp") && !isWrite("varimp"))
    throw error(
        "ERROR: Missing file path for imputations.\n"
        "       Need to specify the SAVE or OUTFILE command.");

  // Estimation commands.
  if (!model && !fcs) throw error("ERROR: Missing MODEL or FCS command.");
  if (fcs && !countNames.empty())
    throw error("ERROR: Count variables are not allowed with FCS command.");

  // Required counts.
  if (burn == unset) throw error("ERROR: Missing BURN command.");
  // The seed starts as globalSeed, so one given on the command line satisfies this test without a
  // SEED command.
  if (seed == -1) throw error("ERROR: Missing SEED command.");

  // Iterations.
  if (iterations == unset) {
    if (nimps == unset)
      throw error(
          "ERROR: Missing ITERATIONS command. Either ITERATIONS command or\n"
          "       both NIMPS and THIN must be specified.");
    // With THIN the run is long enough for one imputation every thin iterations: NIMPS 20 and THIN
    // 500 give 10000.
    if (thin != unset) {
      // 4294967295 would read back as "not given".
      const std::uint64_t product = std::uint64_t(nimps) * thin;
      // The product is formed in 64 bits because 32 would wrap: 100000 times 50000 is 5000000000,
      // which would be stored as 705032704 and pass unnoticed.
      if (product >= unset) throw error("ERROR: NIMPS times THIN is too large.");
      iterations = static_cast<std::uint32_t>(product);
    } else {
      // NIMPS alone gives one iteration per imputation.
      iterations = nimps;
    }
  }
  // chainInfo() throws when there are fewer iterations than chains, so the count is raised here.
  // This comes before the comparison with NIMPS: 2 iterations, 4 chains and 3 imputations become 4
  // iterations, and the next test passes.
  if (iterations < chains) {
    iterations = chains;
    warning::buffer.push_back("WARNING: Setting number of iterations to " + std::to_string(chains) +
                              "\n         to match number of chains requested.");
  }
  // Fewer iterations than imputations would leave imputations without a data set.
  if (nimps != unset && iterations < nimps)
    throw error("ERROR: ITERATIONS (" + std::to_string(iterations) + ") is smaller than NIMPS (" +
                std::to_string(nimps) + ").\n       Every imputation needs an iteration of its own.");

  // Heterogeneous residual variance.
  if (hev && clusterIds.size() >= 2) {
    // Only a script with exactly one cluster identifier keeps hev; with two or more, or with none,
    // it is turned off and the run continues.
    warning::buffer.push_back(
        "WARNING: Heterogeneous residual variance is only available in two-level models.\n"
        "         Implementing homogenous residual variance.");
    hev = false;
  } else if (hev && clusterIds.empty()) {
    warning::buffer.push_back(
        "WARNING: Ignoring heterogeneous residual variance in OPTIONS command.\n"
        "         Estimating a single-level model.");
    hev = false;
  }

  // Processors.
  if (processors == 0) throw error("ERROR: Number of processors requested are less than one.");
  const unsigned h = hardware_threads();
  // An open count must be replaced before the comparison below, because unset is the largest
  // 32-bit value and would bring up the warning although the script asked for nothing.
  if (processors == unset) processors = h;
  if (h < processors) {
    const std::string count = std::to_string(h);
    warning::buffer.push_back("WARNING: Maximum number of processors allowed is " + count + "\n" +
                              "         This is based on your hardware specifications.\n" +
                              "         Setting the processors to " + count + ".");
    processors = h;
  }

  // Paths. The asterisk rules come first: a "separate" path without "*"
  // would otherwise be reported as naming its own list.
  for (const char* key : save_keys) {
    // operator[] inserts an empty path for a key that the script did not save, so an empty path
    // means there is nothing to write.
    const std::string& path = savePaths[key];
    if (path.empty() || has_star(path)) continue;
    const std::string k = key;
    if (k == "separate") throw error("ERROR: Please place an asterisk (*) when saving separate files.");
    // Each group puts its label in place of the asterisk, so without one the groups would all
    // write to the same file. The stacked layouts are exempt because the groups' imputations are
    // merged before they are written.
    if (bygroup && k != "stacked" && k != "stacked0")
      throw error("ERROR: Please place an asterisk (*) in filepath when\n       saving " + k +
                  " with BYGROUP command.");
  }
  const std::string list_path = separate_list_path(*this);
  // Clashes between paths are reported before the file system is asked whether the files can be
  // read or written.
  compare_paths(*this, list_path);
  file_system& fs = file_system::current();
  if (data && !fs.readable(dataFile))
    throw error("ERROR: File \"" + dataFile + "\" cannot be found.");
  for (const char* key : save_keys) {
    const std::string& path = savePaths[key];
    if (path.empty()) continue;
    // The real numbers or labels are not used yet, so one sample name is probed: "out*.csv" is
    // tried as "out1.csv".
    const std::string test = replace_stars(path, "1");
    if (!fs.writable(test)) throw error(cannot_create(test));
  }
  // The trace files are written after the whole run: a folder that cannot
  // take them must not cost the run its imputations and SAVE files.
  const std::string& trace = Application::traceplotPath;
  if (!trace.empty() && (!fs.writable(trace + "/burn1.csv") || !fs.writable(trace + "/labels.dat")))
    throw error("ERROR: The --traceplot folder \"" + trace + "\" cannot be written.\n"
                "       Please give a folder that exists and can be written.");
  // The list itself is written after the run, naming the files it made.
  if (!list_path.empty() && !fs.writable(list_path)) throw error(cannot_create(list_path));

  // BYGROUP variable.
  if (bygroup) {
    // A group holds the records with one value of this variable, so inside a group it has no
    // categories or counts left to model.
    if (in(ordinalNames, groupVariable))
      throw error("ERROR: BYGROUP variable is in ORDINAL command.\n");
    // These entries are structures rather than plain names, so the name of each one is compared by
    // itself.
    for (const nominal_name& n : nominalEntries)
      if (iequals(n.name, groupVariable))
        throw error("ERROR: BYGROUP variable is in NOMINAL command.\n");
    if (in(countNames, groupVariable)) throw error("ERROR: BYGROUP variable is in COUNT command.\n");
  }

  // Framework restrictions.
  if (!model) {
    // A latent variable needs a model of its own, which only MODEL gives.
    for (const auto& entry : factors)
      if (!latent && !entry.second.empty())
        throw error("ERROR: LATENT variable '" + entry.second.front() +
                    "' cannot be imputed with manifest or noclmean.\n"
                    "       Remove the LATENT command, or give its model in a MODEL command\n"
                    "       (with latent, the default, on the OPTIONS command).");
    if (!fixedNames.empty() && !latent)
      throw error(
          "ERROR: The FIXED command is only available for the latent means framework.\n"
          "       Use the keyword \"latent\" on the OPTIONS command to specify this framework.");
    // Without MODEL the script must have FCS, since a script with neither was refused above; that
    // is why the messages can name it.
    if (!simpleStatements.empty())
      throw error(
          "ERROR: The SIMPLE command is not available with the FCS command.\n"
          "       Use the MODEL command to specify model-based imputation.");
    if (!waldTests.empty())
      throw error(
          "ERROR: The WALDTEST command is not available with the FCS command.\n"
          "       Use the MODEL command to specify model-based imputation.");
  } else if (!latent) {
    // Past this throw, a framework other than latent implies that there is no MODEL command. The
    // tests below that ask for both conditions are thus decided by the framework alone.
    throw error(
        "ERROR: MODEL Command is no longer supported for noclmean/manifest.\n"
        "       Please use Velto Version 2.2.2 for this or contact support.");
  }

  // Centering.
  if ((!grandMeanNames.empty() || !groupMeanNames.empty()) && !latent)
    throw error(
        "ERROR: The CENTERING command is only available for the latent means framework.\n"
        "       Use the keyword \"latent\" on the OPTIONS command to specify this framework.");
  // Cluster-wise centering needs clusters to take means over, while grand-mean centering is
  // accepted without an identifier.
  if (!groupMeanNames.empty() && clusterIds.empty())
    throw error("ERROR: Cannot perform cluster-wise centering (CWC) in a single-level model.");

  // Saved scores.
  if (saveLatent && !latent)
    throw error(
        "ERROR: Latent saving requsted, but manifest framework specified.\n"
        "       Add the 'latent' keyword to options line.");
  // An FCS run in the latent framework passes this test and the next one, although it has no MODEL
  // command.
  if (savePred && !model && !latent)
    throw error(
        "ERROR: Predicted score saving requsted, but no model is specified.\n"
        "       Need to specify model with MODEL command.");
  if (saveResid && !model && !latent)
    throw error(
        "ERROR: Residual score saving requsted, but no model is specified.\n"
        "       Need to specify model with MODEL command.");

  // Covariate prior.
  if (latent) {
    // Here -1 means that the script made no choice; a value it did give is kept.
    if (xprior == -1) xprior = 1;
  } else if (xprior != -1) {
    warning::buffer.push_back("WARNING: Ignoring keyword \"xprior" + std::to_string(xprior) +
                              "\". This command is for latent means only.");
    // Going back to -1 makes the ignored keyword look as if it had never been given.
    xprior = -1;
  }

  if (!randomEffectStatements.empty() && !model && !latent)
    throw error(
        "ERROR: Cannot specify RANDOMEFFECT command with FCS command.\n"
        "       Need to specify model with MODEL command.");

  // Variable names declared by the script.
  if (!variableNames.empty()) {
    // The test works on a copy, so latent and phantom names are checked together with the declared
    // ones without entering variableNames, which has one entry per data column. When the list is
    // still empty the test is left to data(), which checks the names once it has filled them in.
    std::vector<std::string> names = variableNames;
    for (const name_table* table : {&factors, &phantoms})
      for (const auto& entry : *table) names.insert(names.end(), entry.second.begin(), entry.second.end());
    checkVariableNames(names);
  }

  // Sampling weights.
  if (!weightNames.empty()) {
    if (clusterIds.size() >= 2)
      throw error("ERROR: Sampling weights are unavailable for three-level models.");
    if (!grandMeanNames.empty() || !groupMeanNames.empty())
      throw error(
          "ERROR: The CENTER command is not supported with sampling weights.\n"
          "       You must manually specify centering directly in the\n"
          "       MODEL command. See User Guide for examples.");
  }
  // With no sampling weights the inner loop has nothing to visit, so this needs no guard of its
  // own.
  for (const std::string& id : clusterIds)
    for (const std::string& w : weightNames)
      if (iequals(id, w))
        throw error("ERROR: A variable (" + id +
                    ") is listed as an identifier variable and as a sampling weight.");

  // The fully conditional road estimates no residual correlations.
  if (!latent) chain_info::compute_corrs = false;
}

}  // namespace velto
