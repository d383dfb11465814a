// On a real X server: each page of the Preferences window that the category
// tree reaches and the list editor, in the light and in the dark style with
// every button drawn, and a refused plot value with its message, as
// screenshots in build/screenshots; the page that the "no engine" box opens.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "platform/dark_style.hpp"
#include "preferences/v_settings.hpp"
#include "preferences/w_list_editor.hpp"
#include "settings/c_settings.hpp"
#include "support/drawn_buttons.hpp"
#include "support/hang_limit.hpp"
#include "support/screenshot.hpp"

namespace {

// QApplication takes ownership of the style. The palette is set in both branches, after the style:
// the light one is read from the style just installed, and without it the dark palette would
// outlast a change back to Fusion.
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

// Each test chooses its style before it builds a window, so none depends on the style an earlier
// one left behind.
class PreferencesXvfbTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { emit gCSettings.do_apply(); }

  // Two styles times six categories give twelve rows.
  void eachReachablePage_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("category");
    for (const bool dark : {false, true})
      for (const char* category : {"General Settings", "Syntax Window", "Output Window",
                                   "Computational Engine", "Plot Settings", "Misc Settings"}) {
        // The tag is also the screenshot name, hence lower case and no spaces: "Plot Settings" in
        // the dark style gives "preferences-plot-settings-dark".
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
    // Without a recursive flag findItems() looks at top-level items only, so the categories have
    // to be at that level. value(0) gives null for an unknown name instead of reading past the end
    // of an empty list.
    tree->setCurrentItem(tree->findItems(category, Qt::MatchExactly).value(0));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, testing_support::kHangMs));
    const QString fault =
        testing_support::screenshot(window, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    const QStringList buttons = testing_support::undrawnButtons(window);
    QVERIFY2(buttons.isEmpty(), qPrintable(buttons.join("; ")));
  }

  void listEditorWithItsButtons_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("list-editor-light") << false;
    QTest::newRow("list-editor-dark") << true;
  }
  void listEditorWithItsButtons() {
    QFETCH(bool, dark);
    useStyle(dark);
    WListEditor editor;
    editor.setItems({QStringLiteral("$COMMANDS"), QStringLiteral("--seed"), QStringLiteral("90291")});
    // Row 1 is "--seed", the middle entry, so the selection has a neighbour above and below it in
    // the picture.
    editor.findChild<QListWidget*>(QStringLiteral("listWidget"))->setCurrentRow(1);
    editor.resize(360, 220);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor, testing_support::kHangMs));
    const QString fault =
        testing_support::screenshot(editor, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    const QStringList buttons = testing_support::undrawnButtons(editor);
    QVERIFY2(buttons.isEmpty(), qPrintable(buttons.join("; ")));
  }

  // The page is checked once the window is active and the category tree has
  // the focus: a tree without a current item makes its first one current then.
  void theNoEngineBoxOpensTheEnginePage_data() {
    // An empty text means that the window has not been shown before the box asks for it.
    QTest::addColumn<QString>("shownBefore");
    QTest::newRow("first showing") << QString();
    QTest::newRow("shown before on another page") << QStringLiteral("Misc Settings");
  }
  void theNoEngineBoxOpensTheEnginePage() {
    QFETCH(QString, shownBefore);
    useStyle(false);
    VSettings window;
    auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("tw_Category"));
    // Leaves a different category current in a window that is then hidden, so the slot below has
    // to move the selection and not merely rely on a fresh window.
    if (!shownBefore.isEmpty()) {
      tree->setCurrentItem(tree->findItems(shownBefore, Qt::MatchExactly).value(0));
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window, testing_support::kHangMs));
      window.hide();
    }
    // Nothing here calls show() after this, so the slot itself has to bring the window up, or the
    // wait for activation fails.
    window.on_notifyVeltoCheckFailed();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window, testing_support::kHangMs));
    // Focus is what makes a tree without a current item pick its first one, which could switch the
    // page. Checking before this point would miss that.
    tree->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(tree->hasFocus(), testing_support::kHangMs);
    // The page and the tree's current item are checked separately, since the right page could be
    // open with the wrong category marked.
    QCOMPARE(window.findChild<QStackedWidget*>(QStringLiteral("stackedSettings"))->currentIndex(), 1);
    QVERIFY(tree->currentItem());
    QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Computational Engine"));
  }

  // Apply blocks in a modal message box, so the box is photographed and closed by a timer started
  // beforehand. The page is photographed after the box has gone.
  void aRefusedPlotValueWithItsMessage() {
    useStyle(false);
    VSettings window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, testing_support::kHangMs));
    // "max" is not a valid width, so Apply has to refuse it.
    window.findChild<QLineEdit*>(QStringLiteral("le_width"))->setText(QStringLiteral("max"));
    // Remains as the fault if the timer finds no message box, so a missing message fails the test.
    QString boxFault = QStringLiteral("no message shown");
    // Fires inside the event loop of the message box that Apply opens. Capturing by reference
    // works because the locals live until Apply has returned.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      if (!QTest::qWaitForWindowExposed(box, testing_support::kHangMs)) {
        boxFault = QStringLiteral("message box never shown on screen");
        // The box is closed on this path as well; left open, it would keep Apply from returning
        // and hang the test.
        box->accept();
        return;
      }
      boxFault = testing_support::screenshot(*box, QStringLiteral("preferences-refused-message"));
      box->accept();
    });
    // The call returns once the lambda has accepted the box; false means that the value was
    // refused.
    QVERIFY(!window.on_pb_Apply_clicked());
    QVERIFY2(boxFault.isEmpty(), qPrintable(boxFault));
    const QString fault = testing_support::screenshot(window, QStringLiteral("preferences-refused-page"));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }
};

QTEST_MAIN(PreferencesXvfbTest)
#include "preferences_xvfb_test.moc"
