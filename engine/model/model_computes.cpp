// Computed terms as expression trees: bound to the generated quantities for
// the samplers, or with every quantity at 0 for conditional effects.

#include "model/model.hpp"

#include <memory>
#include <vector>

namespace velto {
namespace {

using tree_ptr = std::unique_ptr<evaluate::node>;

/// Points every reference of `tree` at the value node of its quantity.
void bind(evaluate::node& tree, const model::parameter_map& map) {
  for (const auto& entry : map) tree.register_var(entry.second.node.get(), entry.second.index);
}

/// The trees of the computations in order, each passed through `finish`.
/// Trees already made are released if a later computation fails.
template <class Finish>
std::vector<tree_ptr> treesOf(const std::vector<model::combinationOfAnyVariable>& computations,
                              Finish finish) {
  std::vector<tree_ptr> trees;
  for (const model::combinationOfAnyVariable& computation : computations) {
    std::vector<evaluate::node*> made = computation.nodes();
    const std::size_t first = trees.size();
    for (evaluate::node* n : made) trees.emplace_back(n);
    for (std::size_t k = first; k < trees.size(); ++k) finish(trees[k]);
  }
  return trees;
}

std::vector<evaluate::node*> release(std::vector<tree_ptr>& trees) {
  std::vector<evaluate::node*> out;
  out.reserve(trees.size());
  for (tree_ptr& tree : trees) out.push_back(tree.release());
  return out;
}

}  // namespace

std::vector<evaluate::node*> Model::xindCompute(const model::parameter_map& map) const {
  std::vector<tree_ptr> trees = treesOf(fixedCompute, [&](tree_ptr& tree) { bind(*tree, map); });
  return release(trees);
}

std::vector<evaluate::node*> Model::xindCompute() const {
  // Zeroing rewrites the tree in place; its root stays the same node.
  std::vector<tree_ptr> trees = treesOf(fixedCompute, [](tree_ptr& tree) { tree->zero_all_vars(); });
  return release(trees);
}

std::vector<std::vector<evaluate::node*>> Model::zindCompute(
    const model::parameter_map& map) const {
  std::vector<std::vector<tree_ptr>> levelTrees;
  for (std::int32_t level = levels - 1; level >= 0; --level) {
    levelTrees.push_back(treesOf(randomCompute, [&](tree_ptr& tree) { bind(*tree, map); }));
  }
  std::vector<std::vector<evaluate::node*>> out;
  out.reserve(levelTrees.size());
  for (std::vector<tree_ptr>& trees : levelTrees) out.push_back(release(trees));
  return out;
}

}  // namespace velto
