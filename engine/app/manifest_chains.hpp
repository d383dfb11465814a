#ifndef VELTO_APP_MANIFEST_CHAINS_HPP
#define VELTO_APP_MANIFEST_CHAINS_HPP

#include <armadillo>

#include <cstdint>
#include <vector>

#include "app/chain_group.hpp"
#include "app/chain_info.hpp"
#include "app/manifest_access.hpp"
#include "core/variable_list.hpp"
#include "manifest/wrapper.hpp"
#include "model/model_list.hpp"

namespace velto {

class InputFile;

/// Appends one fully conditional chain per plan, in plan order. With N =
/// `chains` of the script, the engine of chain k of BYGROUP group g (1 for a
/// run of the whole data set) draws on stream (g - 1)N + k of the script's
/// seed with the start pair of the plan's dispersion; there is no second
/// generator on this road.
void add_manifest_chains(chain_group<manifest::wrapper>& group, std::vector<chain_info> plans,
                         const InputFile& script, const VariableList& variables,
                         const arma::mat& data, const ModelList& models,
                         std::uint32_t group_number = 1);

}  // namespace velto

#endif
