#ifndef VELTO_APP_TRANSFORM_HPP
#define VELTO_APP_TRANSFORM_HPP

#include <armadillo>

#include <memory>
#include <string>
#include <vector>

namespace velto {

class Random;

/// Applies TRANSFORM statements ("new name = expression"), in order, to the
/// data set: each appends one column computed over all records and its name
/// to `names`, so a statement may use the columns of the statements before it.
/// Draws of `uniform` and `normal` continue `rng`. Throws `error` for a
/// malformed statement, an unknown name, a draw without `rng` and a result
/// with no finite value; errors of the evaluation pass through. On failure
/// the columns and names of the statements that succeeded stay appended.
void transform(const std::vector<std::string>& statements, arma::Mat<double>& data,
               std::vector<std::string>& names, const std::shared_ptr<Random>& rng);

}  // namespace velto

#endif
