#ifndef VELTO_MANIFEST_PROPOSAL_TUNING_HPP
#define VELTO_MANIFEST_PROPOSAL_TUNING_HPP

namespace velto {
namespace manifest {

/// The proposal scale after a tuning period with acceptance rate `rate`: a
/// rate above 0.45 widens it, one below 0.25 narrows it, by 4/3 and 3/4
/// below 2 and by 0.5 from 2 on, so that it stays positive.
inline double tunedScale(const double& scale, const double& rate) {
  if (scale < 2.0) {
    if (rate > 0.45) return scale * 1.3333333333333333;
    if (rate < 0.25) return scale * 0.75;
    return scale;
  }
  if (rate > 0.45) return scale + 0.5;
  if (rate < 0.25) return scale - 0.5;
  return scale;
}

}  // namespace manifest
}  // namespace velto

#endif
