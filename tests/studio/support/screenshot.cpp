#include "support/screenshot.hpp"

#include <QApplication>
#include <QDir>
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
  // The server may show the window before its first paint: grab again a few
  // times before calling it blank.
  QImage image;
  for (int attempt = 0; attempt < 20; ++attempt) {
    QTest::qWait(50);
    image = window.screen()->grabWindow(window.winId()).toImage();
    if (distinctColours(image, fewest_colours) >= fewest_colours) break;
  }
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
