// Yeo-Johnson outcomes of the outcome set: the wrapper around the regression
// model of a transformed outcome, and the way back to that model.

#include "sem/sampler/outcomes.hpp"

#include <string>

#include "core/error.hpp"
#include "core/variable_type.hpp"
#include "sem/models/factor/factor.hpp"
#include "sem/models/factor/factor_scale.hpp"
#include "sem/models/normal/normal.hpp"
#include "sem/models/normal/normal_scale.hpp"
#include "sem/models/yjt/yjt.hpp"

namespace velto {
namespace sem {

namespace {

// Casts the inner model to the class that the wrapper is instantiated on. The cast yields null for
// a null pointer as well as for a model of another class, so both end in the error below, before
// any wrapper exists.
template <class T>
std::shared_ptr<estimator::Outcome> wrap(const Estimator* owner, const Model& model,
                                         const estimator::cluster& clusters,
                                         const std::shared_ptr<estimator::Outcome>& inner,
                                         const char* inner_class) {
  std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(inner);
  if (!typed)
    throw error_debug(std::string("A Yeo-Johnson outcome of link ") + std::to_string(model.link) +
                      " needs a " + inner_class + " model.");
  // Moving gives up only the local pointer. The caller's inner still shares ownership, so wrapper
  // and caller refer to one model object, not to two copies.
  auto wrapper = std::make_shared<yjt<T>>(owner, clusters, std::move(typed));
  wrapper->addTransform(model.pair());
  return wrapper;
}

}  // namespace

// The kind is tested before the link because the same two link codes serve both families: link_yjt
// means Factor for a latent variable and Normal for any other kind. The inner model must already
// be of the matching class, or wrap throws. Any other link throws too, so no outcome comes back
// unwrapped.
std::shared_ptr<estimator::Outcome> Outcomes::dispatchYjt(
    const Model& model, const estimator::cluster& clusters,
    std::shared_ptr<estimator::Outcome> inner) {
  if (model.kind() == data::latent) {
    if (model.link == model::link_yjt)
      return wrap<Factor>(this, model, clusters, inner, "sem::Factor");
    if (model.link == model::link_yjt_scale)
      return wrap<FactorScale>(this, model, clusters, inner, "sem::FactorScale");
    throw error_debug("Link " + std::to_string(model.link) +
                      " is not a Yeo-Johnson link of a factor model.");
  }
  switch (model.link) {
    case model::link_yjt: return wrap<Normal>(this, model, clusters, inner, "sem::Normal");
    case model::link_yjt_scale:
      return wrap<NormalScale>(this, model, clusters, inner, "sem::NormalScale");
    default:
      throw error_debug("Link " + std::to_string(model.link) +
                        " is not a Yeo-Johnson link.");
  }
}

// Undoes dispatchYjt by trying its four wrapper types in turn. A model that is none of them, or a
// null pointer, comes back unchanged, so callers need not test first. A wrapper type added to
// dispatchYjt needs a line here and in lambdaPrior, or it would pass through still wrapped.
std::shared_ptr<estimator::Outcome> Outcomes::innerModel(
    const std::shared_ptr<estimator::Outcome>& model) {
  if (const auto normal = std::dynamic_pointer_cast<yjt<Normal>>(model)) return normal->model();
  if (const auto scale = std::dynamic_pointer_cast<yjt<NormalScale>>(model)) return scale->model();
  if (const auto factor = std::dynamic_pointer_cast<yjt<Factor>>(model)) return factor->model();
  if (const auto scale = std::dynamic_pointer_cast<yjt<FactorScale>>(model)) return scale->model();
  return model;
}

estimator::constraint::function Outcomes::lambdaPrior(
    const std::shared_ptr<estimator::Outcome>& model) {
  // The returned function keeps a raw pointer to the wrapper and shares no ownership, so the model
  // must outlive every use of it. The matrix argument is ignored, as the prior depends on the
  // value alone.
  const auto bound = [](const auto* wrapper) -> estimator::constraint::function {
    return [wrapper](const double& value, const arma::Mat<double>&) {
      return wrapper->default_prior(value);
    };
  };
  if (const auto* normal = dynamic_cast<const yjt<Normal>*>(model.get())) return bound(normal);
  if (const auto* scale = dynamic_cast<const yjt<NormalScale>*>(model.get())) return bound(scale);
  if (const auto* factor = dynamic_cast<const yjt<Factor>*>(model.get())) return bound(factor);
  if (const auto* scale = dynamic_cast<const yjt<FactorScale>*>(model.get())) return bound(scale);
  return nullptr;
}

}  // namespace sem
}  // namespace velto
