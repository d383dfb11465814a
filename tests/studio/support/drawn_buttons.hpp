#ifndef VELTO_TESTS_STUDIO_SUPPORT_DRAWN_BUTTONS_HPP
#define VELTO_TESTS_STUDIO_SUPPORT_DRAWN_BUTTONS_HPP

#include <QStringList>

class QWidget;

namespace testing_support {

/// The object names of the buttons shown in `window` that show only an image
/// (tool buttons, and push buttons without text) whose image draws nothing or
/// that say nothing in a tool tip: each entry reads "name: what is wrong".
/// Use: QStringList faults = undrawnButtons(w); QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
QStringList undrawnButtons(QWidget& window);

}  // namespace testing_support

#endif
