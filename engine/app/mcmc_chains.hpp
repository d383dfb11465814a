#ifndef VELTO_APP_MCMC_CHAINS_HPP
#define VELTO_APP_MCMC_CHAINS_HPP

#include <armadillo>

#include <cstdint>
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

/// Appends one model-based chain per plan, in plan order. With N = `chains`
/// of the script, the sampler of chain k of BYGROUP group g (1 for a run of
/// the whole data set) draws on stream (g - 1)N + k of the script's seed,
/// with the start pair of the plan's dispersion, and its residual
/// correlations on stream gN + k with the pair (2, 4): each group continues
/// after the first streams of the one before. With `dump`, the first chain's
/// sampler is written to standard output before its outcome models are added.
void add_mcmc_chains(chain_group<sem::Mcmc>& group, std::vector<chain_info> plans,
                     const InputFile& script, const VariableList& variables,
                     const arma::mat& data, const ModelList& models,
                     const sem::SimpleList& simple, bool dump, std::uint32_t group_number = 1);

}  // namespace velto

#endif
