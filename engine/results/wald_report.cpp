/*
 * Runs one Wald test on the given draws and prints its result block at once.
 */
#include "model/waldtest.hpp"
#include "results/wald_test.hpp"
#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace sem {

void Mcmc::printWaldTest(FILE* out, const model::waldtest& test,
                         const arma::Mat<double>& draws) const {
  WaldTest(test, draws).print(out);
}

}  // namespace sem
}  // namespace velto
