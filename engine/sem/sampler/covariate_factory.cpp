#include "sem/sampler/covariate_factory.hpp"

#include <string>

#include "core/error.hpp"

namespace velto {
namespace sem {

std::unique_ptr<Variable> makeCovariateModel(const covariate_arguments& args) {
  const char* which = args.kind == 0   ? "continuous"
                      : args.kind == 1 ? "ordinal"
                      : args.kind >= 3 ? "nominal"
                                       : nullptr;
  if (which == nullptr)
    throw error_debug("Unknown covariate model kind " + std::to_string(args.kind) + ".");
  throw error_debug(std::string("The ") + which + " covariate model is not available yet.");
}

covariate_factory& covariateFactory() {
  static covariate_factory factory = makeCovariateModel;
  return factory;
}

}  // namespace sem
}  // namespace velto
