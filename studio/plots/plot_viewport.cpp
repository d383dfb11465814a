#include "plots/plot_viewport.hpp"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include "settings/c_settings.hpp"

namespace {

// The offscreen and minimal platforms may make a context (through the X
// server when there is one), yet cannot compose an OpenGL widget into a window.
bool openGlAvailable() {
  static const bool available = [] {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return false;
    QOpenGLContext context;
    return context.create();
  }();
  return available;
}

}  // namespace

QWidget* newPlotViewport() {
  if (!gCSettings.plotSetting(QStringLiteral("openGl")).toBool() || !openGlAvailable())
    return new QWidget();
  auto* viewport = new QOpenGLWidget();
  QSurfaceFormat format;
  format.setSamples(8);
  viewport->setFormat(format);
  return viewport;
}
