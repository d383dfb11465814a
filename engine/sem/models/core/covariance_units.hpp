#ifndef VELTO_SEM_MODELS_COVARIANCE_UNITS_HPP
#define VELTO_SEM_MODELS_COVARIANCE_UNITS_HPP

namespace velto {
namespace sem {

/// Refuses, with a user error, too few units of level `own_level` (0 = the
/// data rows) for a full-rank inverse-Wishart draw of a p x p residual
/// covariance under the residual-variance prior code: code 2 needs 2p + 1
/// units, codes other than 1 and 2 need p, code 1 any number.
void check_covariance_units(const long& n_units, const long& p, const int& prior_code,
                            const unsigned& own_level);

}  // namespace sem
}  // namespace velto

#endif
