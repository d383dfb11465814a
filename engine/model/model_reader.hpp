#ifndef VELTO_MODEL_MODEL_READER_HPP
#define VELTO_MODEL_MODEL_READER_HPP

#include "core/variable_list.hpp"
#include "model/block.hpp"
#include "model/model_list.hpp"

#include <vector>

namespace velto {
namespace sem {

/// Reads the statements of a MODEL command (or, with `waldtest`, of a
/// WALDTEST command) into a cleaned model list sharing the table `blocks`.
/// Each statement's text is trimmed in place; the phantom variables of
/// residual correlations are added to `variables` and stay there when a
/// later statement is refused.
ModelList _parse(std::vector<block::one_model>& statements, VariableList& variables,
                 const block::map& blocks, bool waldtest);

/// The MODEL command.
ModelList parse(std::vector<block::one_model>& statements, VariableList& variables,
                const block::map& blocks);

/// The restricted side of a WALDTEST command: no correlations, and latent
/// variables get no equation of their own.
ModelList parse_waldtest(std::vector<block::one_model>& statements, VariableList& variables,
                         const block::map& blocks);

}  // namespace sem
}  // namespace velto

#endif
