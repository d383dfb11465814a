#ifndef VELTO_EVALUATE_NODE_HPP
#define VELTO_EVALUATE_NODE_HPP

#include <armadillo>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "evaluate/operations.hpp"

namespace velto {

class Random;

namespace evaluate {

/// One node of an expression tree. A tree owns every node reachable through
/// `left` and `right`, except the target of a variable reference (`right` of
/// an operation 48 node), which is owned elsewhere and only pointed to.
class node {
 public:
  node* left = nullptr;
  node* right = nullptr;
  double number = 0.0;
  std::shared_ptr<Random> rng;
  /// Which operands depend on data: 0 both, 1 right only, 2 left only (and
  /// one-operand nodes over data), 3 none, 4 leaf.
  std::int32_t shape = 4;
  bool data = false;
  operations operation = OP_SCALAR;

  /// Scalar constant leaf.
  explicit node(double value);
  /// Deep copy; variable references keep their targets, generators are not copied.
  explicit node(const node* source);
  /// One-operand node (function or reference); takes ownership of the operand.
  node(const std::string& token, node* operand);
  /// Two-operand node; takes ownership of both operands unless it throws.
  node(const std::string& token, node* left_operand, node* right_operand);

  node(const node&) = delete;
  node& operator=(const node&) = delete;
  virtual ~node();

  /// Value of a tree that does not depend on data.
  virtual double eval() const;
  /// The tree printed as text.
  virtual std::string name() const;
  virtual double* get();
  virtual void set(double* target);

  /// Value of the tree for every row of `data_matrix` (one record per row).
  arma::Col<double> eval(const arma::Mat<double>& data_matrix) const;

  node* copy() const;
  node* optimize();

  bool has(const node* reference) const;
  bool has(const operations& code) const;
  bool all(const std::vector<operations>& codes) const;
  bool all(const std::vector<operations>& codes, const node* reference) const;
  int count(const node* reference) const;
  unsigned n_commas() const;
  bool operator==(const node& other) const;

  void register_rng(const std::shared_ptr<Random>& generator);
  bool register_var(node* target, const unsigned& index);

  // Symbolic inversion and factoring.
  node* inverse() const;
  node* invert(node*& accumulated, const node* reference) const;
  node* compute_inverse(const std::string& token, node*& accumulated,
                        const node* reference) const;
  node* convert_minus();
  void expand_multi(const node* reference);
  bool check_distribute_plus(const node* reference) const;
  node* distribute_plus(const node* reference);
  node* _distribute_plus(const node* reference);
  node* factor_out(const node* reference);
  node* remove(const node* const& reference);
  void replace(const node* const& target, const node* const& replacement);
  node* zero_all_vars();

 protected:
  /// Operands owned by this node (a variable reference does not own `right`).
  void release_operands();
  /// Rebuilds this node in place as a deep copy of `source`.
  void become_copy_of(const node* source);
  /// Rebuilds this node in place as a scalar constant leaf.
  void become_scalar(double value);
  /// Takes over the fields and operands of `source`, which is left empty and deleted.
  void take_over(node* source);
  /// Recomputes the data flags and operand shapes of the tree after its
  /// leaves were rewritten in place.
  void refresh();

 private:
  bool is_reference() const { return operation == OP_VAR || operation == OP_DATA; }
  /// This node's fields without its operands; a variable reference keeps its target.
  node* shallow_copy() const;
  /// The simplification steps of `optimize` at this node, its operands
  /// already simplified; `operands_hold_var` tells whether they hold a
  /// variable reference. Returns whether the node holds one afterwards.
  bool optimize_node(bool operands_hold_var);
  /// Index operand of a reference, truncated toward zero.
  long long reference_index() const;
  bool has_operand_data(int side) const;

  arma::Col<double> eval_arithmetic(const arma::Mat<double>& d) const;
  arma::Col<double> eval_compare(const arma::Mat<double>& d) const;
  arma::Col<double> eval_logic(const arma::Mat<double>& d) const;
  arma::Col<double> eval_function(const arma::Mat<double>& d) const;
  arma::Col<double> eval_summary(const arma::Mat<double>& d) const;
  arma::Col<double> eval_missing(const arma::Mat<double>& d) const;
  arma::Col<double> eval_draw(const arma::Mat<double>& d) const;
  arma::Col<double> eval_lag1(const arma::Mat<double>& d) const;
  arma::Col<double> eval_yjt(const arma::Mat<double>& d) const;
  arma::Col<double> eval_ifelse(const arma::Mat<double>& d) const;
  arma::Col<double> eval_switch(const arma::Mat<double>& d) const;
  arma::Col<double> eval_data_column(const arma::Mat<double>& d) const;
  /// The (condition, (value, rest)) pairs of a "switch" list, checked.
  std::vector<const node*> switch_pairs() const;
  void set_shape_from_operands();
};

/// Deepest tree that the parser builds, counted in nodes from the root to the
/// farthest leaf; each term of a long sum or product adds a level. Every walk
/// over a tree of this depth stays well within a thread's default stack.
constexpr unsigned max_depth = 10000;

/// Nodes on the longest path from `root` down to a leaf; 0 for no tree.
unsigned depth(const node* root);

/// The user's message for an expression nested deeper than `max_depth`.
std::string too_deep_message();

/// True when both nodes are data-column references, or both variable
/// references, to the same index.
bool compare(const node* a, const node* b);

/// Value at x of a one-value function of the language ("log" to "iphi");
/// any other operation is a malformed tree.
double function_value(operations code, double x);

}  // namespace evaluate
}  // namespace velto

#endif
