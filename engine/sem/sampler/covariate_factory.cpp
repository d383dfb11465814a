#include "sem/sampler/covariate_factory.hpp"

#include <string>

#include "core/error.hpp"
#include "sem/sampler/prior_units.hpp"

namespace velto {
namespace sem {

std::unique_ptr<Variable> makeCovariateModel(const covariate_arguments& args) {
  checkPriorUnits(args);
  const char* which = args.kind == 0   ? "continuous"
                      : args.kind == 1 ? "ordinal"
                      : args.kind >= 3 ? "nominal"
                                       : nullptr;
  if (which == nullptr)
    throw error_debug("Unknown covariate model kind " + std::to_string(args.kind) + ".");
  // A script reaches this with an ordinary request (an incomplete or centred
  // predictor), so it is the user's message, not an internal fault.
  throw error(std::string("ERROR: The ") + which +
              " predictor model is not available in this build.\n"
              "       Every predictor must be complete and fixed, or be the outcome of a MODEL\n"
              "       statement of its own.");
}

covariate_factory& covariateFactory() {
  static covariate_factory factory = makeCovariateModel;
  return factory;
}

}  // namespace sem
}  // namespace velto
