#ifndef VELTO_APP_MCMC_CHAINS_HPP
#define VELTO_APP_MCMC_CHAINS_HPP

#include <armadillo>

#include <vector>

#include "app/chain_group.hpp"
#include "app/chain_info.hpp"
#include "app/mcmc_access.hpp"
#include "core/variable_list.hpp"
#include "model/model_list.hpp"
#include "sem/sampler/mcmc.hpp"
#include "sem/sampler/simple_list.hpp"

namespace velto {

class InputFile;

/// Appends one model-based chain per plan, in plan order. The sampler of
/// chain k draws on stream k of the script's seed, with the start pair of
/// the plan's dispersion, and its residual correlations on stream
/// `chains` + k with the pair (2, 4). With `dump`, the first chain's sampler
/// is written to standard output before its outcome models are added.
void add_mcmc_chains(chain_group<sem::Mcmc>& group, std::vector<chain_info> plans,
                     const InputFile& script, const VariableList& variables,
                     const arma::mat& data, const ModelList& models,
                     const sem::SimpleList& simple, bool dump);

}  // namespace velto

#endif
