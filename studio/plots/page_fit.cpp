#include "plots/page_fit.hpp"

#include <QChildEvent>
#include <QEvent>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>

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

  void watchViewport() {
    if (mViewport && mViewport != mView->viewport()) mViewport->removeEventFilter(this);
    mViewport = mView->viewport();
    mViewport->installEventFilter(this);
  }

  // Touches the view only for the two events: the filter also sees what
  // the view's destruction sends, when the view is a view no more.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded && watched == mView &&
        static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
      // Perhaps a new viewport, which the view is still setting up.
      QMetaObject::invokeMethod(
          this,
          [this] {
            watchViewport();
            fitPage(mView);
          },
          Qt::QueuedConnection);
    } else if (event->type() == QEvent::Resize && watched == mViewport) {
      fitPage(mView);
    }
    return false;
  }

 private:
  QGraphicsView* mView;
  QPointer<QWidget> mViewport;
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
