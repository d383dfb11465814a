#include "sem/sampler/mcmc.hpp"

namespace velto {
namespace sem {

bool Mcmc::sort_rcorrs = false;
bool Mcmc::print_all_rcorrs = false;
bool Mcmc::print_fixed_values = false;

}  // namespace sem
}  // namespace velto
