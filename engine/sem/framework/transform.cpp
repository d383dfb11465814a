#include "sem/framework/transform.hpp"

#include <memory>

#include "core/error.hpp"
#include "evaluate/operations.hpp"
#include "evaluate/parser.hpp"
#include "evaluate/value.hpp"
#include "evaluate/yjt_lambda.hpp"

namespace velto {
namespace sem {
namespace estimator {

namespace {

arma::Col<double> over(const evaluate::node* tree, const arma::Col<double>& x) {
  if (tree == nullptr) throw error_debug("Transformation has no expression.");
  // The column is read in place as the one-column data matrix.
  const arma::Mat<double> column(const_cast<double*>(x.memptr()), x.n_elem, 1, false, true);
  return tree->eval(column);
}

// The lambda node of `tree` when it is yjt or iyjt (`code`) of the column
// itself at a lambda that keeps a memo; null otherwise.
const evaluate::node* memo_lambda(const evaluate::node* tree, const evaluate::operations& code) {
  if (tree == nullptr || tree->operation != code || tree->shape != 2) return nullptr;
  const evaluate::node* list = tree->left;
  if (list == nullptr || list->operation != evaluate::OP_COMMA || list->left == nullptr ||
      list->right == nullptr || !is_outcome_column(*list->left)) {
    return nullptr;
  }
  const evaluate::node* lambda = list->right;
  if (lambda->operation != evaluate::OP_VAR || lambda->right == nullptr ||
      dynamic_cast<const evaluate::yjt_lambda*>(lambda->right) == nullptr) {
    return nullptr;
  }
  return lambda;
}

}  // namespace

bool is_outcome_column(const evaluate::node& tree) {
  static const std::unique_ptr<evaluate::node> column(
      evaluate::opt_ast(evaluate::CMD::DATA + "(0)"));
  return evaluate::compare(&tree, column.get());
}

transform::transform(const evaluate::pair& pair)
    : forward(pair.forward), inverse(pair.inverse), identity(pair.identity) {}

arma::Col<double> transform::fun(const arma::Col<double>& x) const {
  if (identity) return x;
  return over(forward, x);
}

arma::Col<double> transform::inv(const arma::Col<double>& x) const {
  if (identity) return x;
  return over(inverse, x);
}

bool transform::inv_into(const double* x, arma::uword n, double* out) const {
  if (identity) return false;
  const evaluate::node* lambda = memo_lambda(inverse, evaluate::OP_IYJT);
  if (lambda == nullptr) return false;
  // As the tree evaluates it: lambda through its reference, then the memo.
  const auto* memo = dynamic_cast<const evaluate::yjt_lambda*>(lambda->right);
  memo->invert(x, n, lambda->eval(), out);
  return true;
}

bool transform::round_trips() const {
  if (identity) return true;
  const evaluate::node* to = memo_lambda(forward, evaluate::OP_YJT);
  const evaluate::node* back = memo_lambda(inverse, evaluate::OP_IYJT);
  return to != nullptr && back != nullptr && to->right == back->right;
}

}  // namespace estimator
}  // namespace sem
}  // namespace velto
