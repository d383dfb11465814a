#ifndef VELTO_SEM_MODELS_PHANTOM_ACCEPT_HPP
#define VELTO_SEM_MODELS_PHANTOM_ACCEPT_HPP

#include "sem/models/core/log_uniform_accept.hpp"

namespace velto {
namespace sem {

/// The phantom draws' acceptance: `log_uniform_at_most`.
inline bool phantom_log_at_most(const double& u, const double& d) {
  return log_uniform_at_most(u, d);
}

}  // namespace sem
}  // namespace velto

#endif
