#include "support/drawn_buttons.hpp"

#include <QAbstractButton>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>

#include "support/screenshot.hpp"

namespace testing_support {

QStringList undrawnButtons(QWidget& window) {
  QStringList faults;
  for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    // Buttons that Qt's own widgets make (a line edit's clear button, a tab
    // bar's arrows) carry no name of a form.
    const QString name = button->objectName();
    if (!button->isVisibleTo(&window) || name.isEmpty() || name.startsWith(QLatin1String("qt_")) ||
        qobject_cast<QTabBar*>(button->parentWidget()))
      continue;
    const bool imageOnly = qobject_cast<QToolButton*>(button) ||
                           (qobject_cast<QPushButton*>(button) && button->text().isEmpty());
    if (!imageOnly) continue;
    // A missing image leaves a blank square; a drawn one shows more than a
    // flat colour on its transparent ground.
    const QImage image = button->icon().pixmap(button->iconSize()).toImage();
    if (image.isNull() || distinctColours(image, 3) < 3)
      faults << name + QStringLiteral(": no image drawn");
    if (button->toolTip().trimmed().isEmpty())
      faults << name + QStringLiteral(": no tool tip");
  }
  return faults;
}

}  // namespace testing_support
