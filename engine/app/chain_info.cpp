#include "app/chain_info.hpp"

namespace velto {

// Constant-initialised: no order of static initialisation matters.
bool chain_info::compute_corrs = true;
bool chain_info::compute_DIC = true;
bool chain_info::crash_on_tune_fail = true;

}  // namespace velto
