#include "plots/page_fit.hpp"

#include <QChildEvent>
#include <QEvent>
#include <QGraphicsScene>
#include <QGraphicsView>

namespace {

/// Refits the page of its parent view on every resize of the view's
/// viewport; a replaced viewport is watched as it joins the view.
class PageFit : public QObject {
 public:
  explicit PageFit(QGraphicsView* view) : QObject(view), mView(view) {
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == mView && event->type() == QEvent::ChildAdded &&
        static_cast<QChildEvent*>(event)->child() == mView->viewport())
      mView->viewport()->installEventFilter(this);
    else if (watched == mView->viewport() && event->type() == QEvent::Resize)
      fitPage(mView);
    return false;
  }

 private:
  QGraphicsView* mView;
};

}  // namespace

void keepPageFitted(QGraphicsView* view) {
  for (QObject* child : view->children())
    if (dynamic_cast<PageFit*>(child)) return;
  new PageFit(view);
}

void fitPage(QGraphicsView* view) {
  const QGraphicsScene* scene = view->scene();
  const QRectF page = scene ? scene->sceneRect() : QRectF();
  if (page.isEmpty() || view->viewport()->rect().isEmpty()) {
    view->resetTransform();
    return;
  }
  view->fitInView(page, Qt::KeepAspectRatio);
}
