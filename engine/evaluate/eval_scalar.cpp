// Evaluation of a tree that does not depend on data: one value.
#include <cmath>

#include "core/densities.hpp"
#include "evaluate/column_functions.hpp"
#include "evaluate/error.hpp"
#include "evaluate/node.hpp"
#include "evaluate/relations.hpp"

namespace velto {
namespace evaluate {

double function_value(operations code, double x) {
  switch (code) {
    case OP_LOG: return std::log(x);
    case OP_LOGIT: return logit(x);
    case OP_SIGM: return sigm(x);
    case OP_EXP: return std::exp(x);
    case OP_LOG1P: return std::log1p(x);
    case OP_EXPM1: return std::expm1(x);
    case OP_SIN: return std::sin(x);
    case OP_COS: return std::cos(x);
    case OP_TAN: return std::tan(x);
    case OP_ASIN: return std::asin(x);
    case OP_ACOS: return std::acos(x);
    case OP_ATAN: return std::atan(x);
    case OP_ABS: return std::fabs(x);
    case OP_SQRT: return std::sqrt(x);
    case OP_PHI: return phi(x);
    case OP_IPHI: return iphi(x);
    default: throw error_debug_parse();
  }
}

std::vector<const node*> node::switch_pairs() const {
  const node* list = left;
  if (!list) throw error_debug_parse();
  std::vector<const node*> pairs{list};
  const unsigned n = list->n_commas();
  const node* current = list;
  for (unsigned count = 1; count < n; ++count) {
    // A list that does not nest to the right is no (condition, value) list.
    if (!current->right || current->right->operation != OP_COMMA) throw error_switch();
    if (count % 2 == 0) pairs.push_back(current->right);
    current = current->right;
  }
  if (pairs.back()->n_commas() != 2) throw error_switch();
  return pairs;
}

double node::eval() const {
  if (isOneValueFunction(operation)) {
    if (shape != 3) throw error_debug_parse();
    return function_value(operation, left->eval());
  }
  switch (operation) {
    case OP_PLUS:
    case OP_MINUS:
    case OP_MULTIPLY:
    case OP_DIVIDE: {
      if (shape != 3) throw error_debug_parse();
      const double l = left->eval();
      const double r = right->eval();
      switch (operation) {
        case OP_PLUS: return l + r;
        case OP_MINUS: return l - r;
        case OP_MULTIPLY: return l * r;
        default: return l / r;
      }
    }
    case OP_POWER: {
      if (shape != 3) throw error_debug_parse();
      const double exponent = right->eval();
      return std::pow(left->eval(), exponent);
    }
    case OP_COMMA:
      throw error_comma();
    case OP_EQUAL:
    case OP_NOT_EQUAL:
    case OP_LESS:
    case OP_GREATER:
    case OP_GREATER_EQUAL:
    case OP_LESS_EQUAL:
    case OP_AND:
    case OP_OR: {
      if (shape != 3) throw error_debug_parse();
      const double l = left->eval();
      const double r = right->eval();
      return relation(operation, l, r);
    }
    case OP_YJT:
    case OP_IYJT: {
      if (shape != 3 || left->operation != OP_COMMA) throw error_debug_parse();
      const double lambda = left->right->eval();
      const double x = left->left->eval();
      return operation == OP_YJT ? yjt(x, lambda) : iyjt(x, lambda);
    }
    case OP_IFELSE: {
      if (shape != 3 || left->operation != OP_COMMA) throw error_debug_parse();
      if (!isLogic(left->left->operation)) throw error_ifelse();
      const node* choices = left->right;
      if (choices->operation != OP_COMMA || choices->shape != 3) throw error_debug_parse();
      // Only the chosen value is evaluated.
      return left->left->eval() == 1.0 ? choices->left->eval() : choices->right->eval();
    }
    case OP_SWITCH: {
      if (shape != 3) throw error_debug_parse();
      const std::vector<const node*> pairs = switch_pairs();
      for (const node* pair : pairs) {
        if (pair->operation != OP_COMMA || !isLogic(pair->left->operation)) throw error_switch();
        if (pair->right->shape != 3) throw error_debug_parse();
      }
      double result = pairs.back()->right->right->eval();
      for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        if ((*it)->left->eval() == 1.0) result = (*it)->right->left->eval();
      }
      return result;
    }
    case OP_SCALAR:
      return number;
    case OP_VAR:
      if (!right) throw error_debug_var(name());
      return right->eval();
    default:
      throw error_debug_parse();
  }
}

}  // namespace evaluate
}  // namespace velto
