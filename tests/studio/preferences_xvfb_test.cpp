// On a real X server: each page of the Preferences window that the category
// tree reaches, in the light and in the dark style, and a refused plot value
// with its message, as screenshots in build/screenshots.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "platform/dark_style.hpp"
#include "preferences/v_settings.hpp"
#include "settings/c_settings.hpp"
#include "support/screenshot.hpp"

namespace {

void useStyle(bool dark) {
  if (dark) {
    QApplication::setStyle(new DarkStyle);
    QApplication::setPalette(DarkStyle::darkPalette());
  } else {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
  }
}

}  // namespace

class PreferencesXvfbTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { emit gCSettings.do_apply(); }

  void eachReachablePage_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("category");
    for (const bool dark : {false, true})
      for (const char* category : {"General Settings", "Syntax Window", "Output Window",
                                   "Computational Engine", "Plot Settings", "Misc Settings"}) {
        QString tag = QStringLiteral("preferences-%1-%2")
                          .arg(QString::fromLatin1(category).toLower().replace(' ', '-'),
                               dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QTest::newRow(qPrintable(tag)) << dark << QString::fromLatin1(category);
      }
  }
  void eachReachablePage() {
    QFETCH(bool, dark);
    QFETCH(QString, category);
    useStyle(dark);
    VSettings window;
    auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("tw_Category"));
    tree->setCurrentItem(tree->findItems(category, Qt::MatchExactly).value(0));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString fault =
        testing_support::screenshot(window, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }

  void aRefusedPlotValueWithItsMessage() {
    useStyle(false);
    VSettings window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.findChild<QLineEdit*>(QStringLiteral("le_width"))->setText(QStringLiteral("max"));
    QString boxFault = QStringLiteral("no message shown");
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      if (!QTest::qWaitForWindowExposed(box)) {
        boxFault = QStringLiteral("message box never shown on screen");
        box->accept();
        return;
      }
      boxFault = testing_support::screenshot(*box, QStringLiteral("preferences-refused-message"));
      box->accept();
    });
    QVERIFY(!window.on_pb_Apply_clicked());
    QVERIFY2(boxFault.isEmpty(), qPrintable(boxFault));
    const QString fault = testing_support::screenshot(window, QStringLiteral("preferences-refused-page"));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }
};

QTEST_MAIN(PreferencesXvfbTest)
#include "preferences_xvfb_test.moc"
