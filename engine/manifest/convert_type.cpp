/*
 * Translates each variable's kind into an integer code and repeats it once per data column of the
 * variable, so that the result lines up with the columns; unsupported kinds throw.
 */
#include "manifest/convert_type.hpp"

#include "core/error.hpp"

namespace velto {

arma::Col<int> convert_type(const std::vector<std::shared_ptr<data::variable>>& vars) {
  std::vector<int> codes;
  for (const auto& v : vars) {
    int code = 0;
    switch (v->type) {
      case data::continuous:
      case data::intercept:
      case data::identifier:
        code = 0;
        break;
      case data::ordinal:
        code = 1;
        break;
      case data::nominal:
        // Index 2 gives 5; the offset keeps nominal codes clear of 0 and 1.
        code = static_cast<int>(v->index) + 3;
        break;
      default:
        throw error(
            "ERROR: Non Supported variable time in manifest. Please use latent in OPTIONS line.");
    }
    codes.insert(codes.end(), v->getIndex().size(), code);
  }
  return arma::Col<int>(codes);
}

}  // namespace velto
