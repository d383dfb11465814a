#include "support/screenshot.hpp"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "platform/dark_style.hpp"
#include "support/hang_limit.hpp"

namespace testing_support {
namespace {

// A painted window shows text, frames and shading: far more colours than this.
constexpr int fewest_colours = 8;

// Notes a paint of the window or of any widget in it.
class PaintWatch : public QObject {
 public:
  bool painted = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void useStyle(bool dark) {
  if (dark) {
    QApplication::setStyle(new DarkStyle);
    QApplication::setPalette(DarkStyle::darkPalette());
  } else {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
  }
}

QString screenshotFolder() { return QStringLiteral(VELTO_SCREENSHOT_DIR); }

int distinctColours(const QImage& image, int enough) {
  QSet<QRgb> colours;
  const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    for (int x = 0; x < pixels.width(); ++x) {
      colours.insert(line[x]);
      if (colours.size() >= enough) return int(colours.size());
    }
  }
  return int(colours.size());
}

QString screenshot(QWidget& window, const QString& name) {
  if (!window.isVisible() || !QTest::qWaitForWindowExposed(&window, testing_support::kHangMs))
    return QStringLiteral("%1: the window is not shown").arg(name);
  // The server may show the window before its first paint: ask for one and
  // wait until it has been painted. The paint's flush to the server goes out
  // before the event loop returns, and the grab follows it on the same
  // connection, so the grab sees what was painted.
  PaintWatch watch;
  const QList<QWidget*> widgets = window.findChildren<QWidget*>();
  window.installEventFilter(&watch);
  for (QWidget* widget : widgets) widget->installEventFilter(&watch);
  // Each widget of its own: children that cover the window leave an update
  // of the window alone with nothing to paint.
  window.update();
  for (QWidget* widget : widgets) widget->update();
  const bool painted =
      QTest::qWaitFor([&watch] { return watch.painted; }, testing_support::kHangMs);
  window.removeEventFilter(&watch);
  for (QWidget* widget : widgets) widget->removeEventFilter(&watch);
  if (!painted) return QStringLiteral("%1: the window was never painted").arg(name);
  const QImage image = window.screen()->grabWindow(window.winId()).toImage();
  if (image.isNull()) return QStringLiteral("%1: nothing was grabbed").arg(name);
  const QString path = QDir(screenshotFolder()).filePath(name + QStringLiteral(".png"));
  if (!QDir().mkpath(screenshotFolder()) || !image.save(path))
    return QStringLiteral("%1: cannot write %2").arg(name, path);
  const int colours = distinctColours(image, fewest_colours);
  if (colours < fewest_colours)
    return QStringLiteral("%1: blank image (%2 colours), see %3").arg(name).arg(colours).arg(path);
  return {};
}

}  // namespace testing_support
