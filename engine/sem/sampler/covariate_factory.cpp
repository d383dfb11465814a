/*
 * Turns a bundle of constructor arguments into one of three covariate model classes, picked by the
 * numeric kind. Callers reach the builder through a replaceable function object, and the caller
 * owns the model that is returned.
 */
#include "sem/sampler/covariate_factory.hpp"

#include <string>

#include "core/error.hpp"
#include "sem/models/covariate/one_var.hpp"
#include "sem/models/covariate/one_var_nominal.hpp"
#include "sem/models/covariate/one_var_ordinal.hpp"
#include "sem/sampler/prior_units.hpp"

namespace velto {
namespace sem {

std::unique_ptr<Variable> makeCovariateModel(const covariate_arguments& args) {
  // Runs before the kind is examined, so a refusal here comes ahead of the errors below for a null
  // `levels` or an unknown kind.
  checkPriorUnits(args);
  if (args.kind == 0 || args.kind == 1) {
    // `levels` is dereferenced in the constructor calls below, so a null pointer has to be stopped
    // first.
    if (args.levels == nullptr) throw error_debug("A covariate model needs the number of levels.");
    if (args.kind == 1)
      return std::make_unique<OneVarOrdinal>(
          args.values, args.missing, args.columns, args.predictors, args.rng, args.cluster_counts,
          args.parent_index, args.unit_selectors, *args.levels, args.kind, args.data_columns,
          args.row_cluster, args.no_variance, args.covariate_prior, args.variance_record);
    return std::make_unique<OneVar>(args.values, args.missing, args.columns, args.predictors,
                                    args.rng, args.cluster_counts, args.parent_index,
                                    args.unit_selectors, *args.levels, args.kind,
                                    args.data_columns, args.row_cluster, args.no_variance,
                                    args.covariate_prior, args.variance_record);
  }
  // Nominal kinds are a data column plus 3, so column 0 gives 3 and column 4 gives 7. Kind 2 and
  // negative values match neither branch and reach the final throw.
  if (args.kind >= 3) {
    if (args.levels == nullptr) throw error_debug("A covariate model needs the number of levels.");
    return std::make_unique<OneVarNominal>(args.values, args.missing, args.columns,
                                           args.predictors, args.rng, args.cluster_counts,
                                           args.parent_index, args.unit_selectors, *args.levels,
                                           args.kind, args.data_columns, args.row_cluster,
                                           args.no_variance, args.covariate_prior,
                                           args.variance_record);
  }
  throw error_debug("Unknown covariate model kind " + std::to_string(args.kind) + ".");
}

covariate_factory& covariateFactory() {
  // Built on the first call and shared by the whole process; because a reference is returned,
  // assigning to it changes what later callers get.
  static covariate_factory factory = makeCovariateModel;
  return factory;
}

}  // namespace sem
}  // namespace velto
