/*
 * Two stateless lookups from a numeric code to its word. A code without a word gives empty text
 * rather than an error, so the name builders can append a suffix unconditionally.
 */
#include "model/codes.hpp"

namespace velto {
namespace model {

const char* suffix(model::type kind) {
  switch (kind) {
    case mean: return ".mean";
    case latent: return ".latent";
    case missing: return ".missing";
    default: return "";
  }
}

std::string link_str(int code) {
  switch (code) {
    case link_identity: return "identity";
    case link_weighted: return "weighted";
    case link_probit: return "probit";
    case link_logit: return "logit";
    case link_yjt:
    case link_yjt_scale: return "yjt";
    case link_with_scale:
    case link_scale: return "var";
    case link_hev: return "hev";
    default: return "";
  }
}

}  // namespace model
}  // namespace velto
