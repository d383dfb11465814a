/*
 * Builds the fully conditional chains of one group: each plan gets a generator on a stream set by
 * group and chain number, then a sampler that draws from it, and both join the end of the group.
 */
#include "app/manifest_chains.hpp"

#include <memory>
#include <utility>

#include "app/input_file.hpp"
#include "core/error.hpp"
#include "core/random.hpp"

namespace velto {

void add_manifest_chains(chain_group<manifest::wrapper>& group, std::vector<chain_info> plans,
                         const InputFile& script, const VariableList& variables,
                         const arma::mat& data, const ModelList& models,
                         std::uint32_t group_number) {
  if (group_number < 1) throw error_debug("BYGROUP groups are numbered from 1.");
  // With 4 chains per group, group 3 skips 8 streams, so its chain 1 draws on stream 9. Group 0
  // would make this offset negative, hence the check above.
  const int before = (static_cast<int>(group_number) - 1) * static_cast<int>(script.chains);
  group.chains.reserve(group.chains.size() + plans.size());
  for (chain_info& plan : plans) {
    const Random generator(script.seed, before + plan.chain_number, plan.dispersion);
    // The wrapper writes 0 into the residual-variance prior for data without
    // a cluster identifier, so every chain starts from the script's codes.
    int priors[2] = {script.resvarPrior, script.raneffPrior};
    auto sampler = std::make_shared<manifest::wrapper>(
        variables, models, data, generator, static_cast<unsigned>(script.framework), script.mice,
        script.hev, priors, script.iccCutoff);
    // The plan is moved last, once the generator has read its chain number and dispersion.
    group.chains.emplace_back(std::move(sampler), std::move(plan));
  }
}

}  // namespace velto
