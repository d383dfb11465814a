// On a real X server: document windows in a bare document area, as
// screenshots in build/screenshots: a new document in both layouts, light and
// dark; the example's script with the report the engine of this build wrote
// for it; the find bar open.
#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include "document/workspace.hpp"
#include "editor/w_text_finder.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "support/example_report.hpp"
#include "support/screenshot.hpp"
#include "ui_workspace.h"
#include "workspace_fixture.hpp"

using namespace workspace_fixture;

namespace {

// The fixed 1000 by 700 size gives every picture the same dimensions. Returns the screenshot
// helper's message, which callers take as success when empty and as the failure text otherwise.
QString shoot(Host& host, const QString& name) {
  host.area().resize(1000, 700);
  host.area().show();
  return testing_support::screenshot(host.area(), name);
}

}  // namespace

class WorkspaceXvfbTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this once before the tests. QVERIFY2 returns on failure, so the store is cleared
  // only after it is found private, and the tests are then skipped.
  void initTestCase() {
    QVERIFY2(settings_fixture::storeIsPrivate(), settings_fixture::kPrivateStoreNeeded);
    settings_fixture::clearStore();
    gCSettings.apply();
  }

  // The output and plot panes shown, so that the arrangement can be seen.
  void newDocument_data() {
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<bool>("dark");
    // The row name doubles as the screenshot name, so it must stay unique.
    QTest::newRow("document-vertical-light") << true << false;
    QTest::newRow("document-vertical-dark") << true << true;
    QTest::newRow("document-horizontal-light") << false << false;
    QTest::newRow("document-horizontal-dark") << false << true;
  }

  void newDocument() {
    QFETCH(bool, vertical);
    QFETCH(bool, dark);
    // Style and layout are set before the window is created, and for each row, because gCSettings
    // is shared between rows.
    testing_support::useStyle(dark);
    gCSettings.setVerticalLayout(vertical);
    Host host;
    Workspace* window = host.add();
    window->on_new();
    window->on_output(true);
    window->ui->actionPlot->setChecked(true);
    const QString fault = shoot(host, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // Checks that the theme reached the window: a white base has lightness 1.0, so the comparison
    // gives false, matching a light row.
    QCOMPARE(window->palette().color(QPalette::Base).lightnessF() <= 0.5, dark);
  }

  void openedPair() {
    testing_support::useStyle(false);
    gCSettings.setVerticalLayout(true);
    // Declared before the host, so it is destroyed after it and the files outlast the window
    // showing them.
    QTemporaryDir folder;
    const QString fault = testing_support::runExample(folder.path(), "first.velto-out");
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    Host host;
    Workspace* window = host.open(folder.filePath("first.velto-out"));
    QVERIFY(window);
    QTextEdit* out = window->ui->te_Out;
    // A cursor built from the block sits at its start without a selection, so the heading is not
    // highlighted.
    out->setTextCursor(QTextCursor(out->document()->find("OUTCOME MODEL ESTIMATES:").block()));
    out->ensureCursorVisible();
    const QString blank = shoot(host, "document-opened-pair");
    QVERIFY2(blank.isEmpty(), qPrintable(blank));
  }

  void findBarOpen() {
    testing_support::useStyle(false);
    Host host;
    Workspace* window = host.add();
    window->on_new();
    window->on_find(true);
    host.area().show();
    auto* find = window->ui->wFind->findChild<QLineEdit*>(QStringLiteral("leFind"));
    // No Enter is sent, so the check below passes only if typing alone leaves a selection in the
    // editor.
    QTest::keyClicks(find, QStringLiteral("MISSING"));
    QVERIFY(window->ui->te_SyntaxEditor->textCursor().hasSelection());
    const QString fault = shoot(host, "document-find-bar");
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }
};

// Supplies main with the QApplication that widgets need.
QTEST_MAIN(WorkspaceXvfbTest)
#include "workspace_xvfb_test.moc"
