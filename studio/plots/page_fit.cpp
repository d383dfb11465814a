#include "plots/page_fit.hpp"

#include <QChildEvent>
#include <QEvent>
#include <QGraphicsScene>
#include <QGraphicsView>

namespace {

/// Refits the page of its parent view on every resize of the view's
/// viewport. The view's own filter on its viewport takes the resizes and
/// ends them, so this one must be the later installed, which Qt asks first:
/// it is installed again after the view has set up a new viewport.
class PageFit : public QObject {
 public:
  explicit PageFit(QGraphicsView* view) : QObject(view), mView(view) {
    view->installEventFilter(this);
    watchViewport();
  }

  void watchViewport() { mView->viewport()->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == mView && event->type() == QEvent::ChildAdded &&
        static_cast<QChildEvent*>(event)->child() == mView->viewport()) {
      // The view is still setting the new viewport up.
      QMetaObject::invokeMethod(
          this,
          [this] {
            watchViewport();
            fitPage(mView);
          },
          Qt::QueuedConnection);
    } else if (watched == mView->viewport() && event->type() == QEvent::Resize) {
      fitPage(mView);
    }
    return false;
  }

 private:
  QGraphicsView* mView;
};

}  // namespace

void keepPageFitted(QGraphicsView* view) {
  for (QObject* child : view->children())
    if (auto* fit = dynamic_cast<PageFit*>(child)) {
      fit->watchViewport();
      return;
    }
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
