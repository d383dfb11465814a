#include "plots/plot_viewport.hpp"

#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include "settings/c_settings.hpp"

namespace {

bool openGlAvailable() {
  static const bool available = [] {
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
