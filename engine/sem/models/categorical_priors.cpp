/*
 * Averages seven static prior constants, read from their model classes at each call, into a single
 * figure.
 */
#include "sem/models/categorical_priors.hpp"

#include "sem/models/logit/logistic.hpp"
#include "sem/models/covariate/nom_component.hpp"
#include "sem/models/covariate/one_var_nominal.hpp"
#include "sem/models/covariate/one_var_ordinal.hpp"
#include "sem/models/covariate/ord_component.hpp"
#include "sem/models/ordinal/ordinal.hpp"
#include "sem/models/latent/rstar.hpp"

namespace velto {
namespace sem {

double getCategoricalPriors() {
  double sum = 0.0;
  sum += Logistic::priBeta;
  sum += Ordinal::priBeta;
  sum += Rstar::priBeta;
  sum += OneVarNominal::muPrior;
  sum += NomComponent::gammaPrior;
  sum += OneVarOrdinal::muPrior;
  sum += OrdComponent::gammaPrior;
  // The divisor is the number of terms added above, so the two must change together.
  return sum / 7.0;
}

}  // namespace sem
}  // namespace velto
