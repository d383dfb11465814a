#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/application.hpp"
#include "app/input_file.hpp"
#include "core/error.hpp"
#include "sem/framework/estimator.hpp"
#include "sem/framework/outcome.hpp"
#include "sem/models/categorical_priors.hpp"

namespace velto {

namespace {

const char* const single_level = "Not applicable, single-level imputation";

/// The wording of prior code 1, 2 or 3 in `texts`; the codes are settled by
/// the reader and the validation, so any other is an internal fault.
const char* prior_text(std::int32_t code, const char* const (&texts)[3]) {
  if (code < 1 || code > 3) throw error_debug("Prior code out of range: " + std::to_string(code));
  return texts[code - 1];
}

const char* const raneff_texts[3] = {"Identity matrix, df = p + 1 (PRIOR1)",
                                     "Zero matrix, df = -(p + 1) (PRIOR2)",
                                     "Zero matrix, df = 0 (PRIOR3)"};
const char* const resvar_texts[3] = {"Unit sum of squares, df = 2 (PRIOR1)",
                                     "Zero sum of squares, df = -2 (PRIOR2)",
                                     "Zero sum of squares, df = 0 (PRIOR3)"};
const char* const xprior_texts[3] = {"Unit sum of squares, df = 2 (XPRIOR1)",
                                     "Zero sum of squares, df = -2 (XPRIOR2)",
                                     "Zero sum of squares, df = 0 (XPRIOR3)"};

/// A whole number shows one decimal ("5.0"); any other six.
std::string prior_value(double v) {
  char text[512];
  if (v == std::floor(v))
    std::snprintf(text, sizeof text, "%.0f.0", v);
  else
    std::snprintf(text, sizeof text, "%f", v);
  return text;
}

}  // namespace

void InputFile::printOptions() const {
  const bool models = !modelStatements.empty();
  const bool levels = !clusterIds.empty();
  const bool latent = framework == 2;

  const char* method = latent ? (models ? "Fully Bayesian model-based"
                                        : "Latent Fully conditional specification")
                              : "Fully conditional specification";

  std::string algorithm;
  if (!models)
    algorithm = mice && !latent ? "MICE sampler (MICE)" : "Gibbs sampler (GIBBS)";
  else if (sem::estimator::Outcome::ess_sampler)
    algorithm = "Full conditional ESS sampler with Metropolis steps";
  else
    algorithm = "Full conditional Metropolis sampler";
  if (models && sem::Estimator::use_autosolver)
    algorithm += " with\n                                       Auto-Derived Conditional Distributions";

  const char* between = !levels            ? single_level
                        : framework == 1   ? "Manifest cluster means included (MANIFEST)"
                        : latent           ? "Latent cluster means (LATENT)"
                                           : "Cluster means excluded (NOCLMEAN)";

  FILE* out = Application::fp;
  std::fprintf(out, "\nALGORITHMIC OPTIONS SPECIFIED:\n\n");
  std::fprintf(out, "  Imputation method:                 %s\n", method);
  std::fprintf(out, "  MCMC algorithm:                    %s\n", algorithm.c_str());
  std::fprintf(out, "  Between-cluster imputation model:  %s\n", between);
  if (latent && !models) {
    std::fprintf(out, "  Prior for variances:               %s\n", prior_text(xprior, xprior_texts));
  } else {
    std::fprintf(out, "  Prior for random effect variances: %s\n",
                 levels ? prior_text(raneffPrior, raneff_texts) : single_level);
    // The fully conditional samplers of data without cluster identifiers
    // take every record as its own cluster and draw the residual variance
    // under the zero sum of squares with df = 0, whatever the prior code.
    std::fprintf(out, "  Prior for residual variances:      %s\n",
                 !latent && !levels ? "Zero sum of squares, df = 0 (single-level imputation)"
                                    : prior_text(resvarPrior, resvar_texts));
    if (latent)
      std::fprintf(out, "  Prior for predictor variances:     %s\n", prior_text(xprior, xprior_texts));
  }
  if (chains > 1)
    std::fprintf(out, "  Chain Starting Values:             %s\n",
                 randomStarts ? "Random starting values" : "Same starting values");
  std::fprintf(out, "\n");
  std::fflush(out);

  // Only the samplers of the latent road put this prior on the coefficients
  // of categorical models; the fully conditional ones use flat priors.
  if (latent && (!ordinalNames.empty() || !nominalEntries.empty())) {
    const std::string note =
        "\n  NOTE: The default prior for regression coefficients \n"
        "        in categorical models is 'normal( 0.0, " +
        prior_value(sem::getCategoricalPriors()) + ")'";
    std::fprintf(out, "%s\n", note.c_str());
    std::fflush(out);
  }
}

}  // namespace velto
