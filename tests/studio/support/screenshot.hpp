#ifndef VELTO_TESTS_STUDIO_SUPPORT_SCREENSHOT_HPP
#define VELTO_TESTS_STUDIO_SUPPORT_SCREENSHOT_HPP

#include <QImage>
#include <QString>

class QWidget;

namespace testing_support {

/// The application's style and palette: the dark style, or Fusion with its
/// standard palette. Windows take their colours when they are built.
void useStyle(bool dark);

/// The folder the screenshots go to: build/screenshots.
QString screenshotFolder();

/// Number of distinct colours of `image`, counted up to `enough`.
int distinctColours(const QImage& image, int enough);

/// Grabs the shown `window` as the screen has it and writes it as
/// screenshotFolder()/<name>.png. Returns what is wrong with it, or an empty
/// text: a window never painted or an image of a few flat colours is blank.
/// Use: QString fault = screenshot(w, "name"); QVERIFY2(fault.isEmpty(), qPrintable(fault));
QString screenshot(QWidget& window, const QString& name);

}  // namespace testing_support

#endif
