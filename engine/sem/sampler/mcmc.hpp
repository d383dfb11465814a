#ifndef VELTO_SEM_SAMPLER_MCMC_HPP
#define VELTO_SEM_SAMPLER_MCMC_HPP

#include <cstdint>

namespace velto {
namespace sem {

/// The sampler of one chain.
class Mcmc {
 public:
  static bool sort_rcorrs;
  static bool print_all_rcorrs;
  static bool print_fixed_values;
};

}  // namespace sem
}  // namespace velto

#endif
