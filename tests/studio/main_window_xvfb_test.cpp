// On a real X server, the main window with the engine of this build: a run of
// the shipped example from the Run action, a run whose data file is missing,
// and screenshots of the window's states and dialogs in build/screenshots.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <memory>

#include "document/workspace.hpp"
#include "preferences/v_settings.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "shell/main_window.hpp"
#include "support/hang_limit.hpp"
#include "support/screenshot.hpp"
#include "ui_main_window.h"
#include "ui_workspace.h"

using namespace settings_fixture;

namespace {

// What the document window puts before text that a child wrote on its
// standard error.
const QString kErrorHeading = QStringLiteral("\nVelto Studio:\n\n");

/// Runs `inspect` on the modal dialog that `open` shows, then closes it.
void onModal(const std::function<void(QWidget&)>& inspect, const std::function<void()>& open) {
  // The flag and the poll are locals captured by reference, so the poll can queue itself again
  // through its own name while open() is still on the stack.
  bool seen = false;
  std::function<void()> poll = [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // Until a modal dialog is active, visible and exposed, each pass falls through and tries again
    // 20 ms later.
    if (modal && modal->isVisible() && QTest::qWaitForWindowExposed(modal, testing_support::kHangMs)) {
      seen = true;
      QTest::qWait(150);
      inspect(*modal);
      // Closing the dialog ends its modal loop, which is what lets a blocking open() return.
      modal->close();
      return;
    }
    QTimer::singleShot(20, poll);
  };
  // Queued before open(), because a modal dialog blocks there in its own event loop and the poll
  // has to run inside that loop.
  QTimer::singleShot(0, poll);
  open();
  // Fails when open() came back without any dialog. QVERIFY returns from this helper alone, so the
  // calling test is marked as failed but carries on after the call.
  QVERIFY(seen);
}

}  // namespace

// Each test builds its own window with shown() and works on files in the temporary folder that the
// tests share. The slots initTestCase and init put the settings, style and engine into a known
// state first, so a test may change the engine without restoring it.
class MainWindowXvfbTest : public QObject {
  Q_OBJECT

  QTemporaryDir mFolder;

  /// A shown main window, as the program shows it.
  std::unique_ptr<MainWindow> shown() {
    auto window = std::make_unique<MainWindow>();
    window->show();
    // A window that is not exposed within the hang limit gives null, which the tests check before
    // they use it.
    if (!QTest::qWaitForWindowExposed(window.get(), testing_support::kHangMs)) return nullptr;
    return window;
  }

  // The result is a fault text, and an empty one means the picture was taken. The wait lets
  // pending painting finish before the picture.
  static QString shot(QWidget& window, const QString& name) {
    QTest::qWait(150);
    return testing_support::screenshot(window, name);
  }

  /// examples/first.imp copied as `name`, its DATA line naming `data`.
  QString example(const QString& name, const QByteArray& data) {
    // An unreadable example gives an empty path instead of a failure here.
    QFile file(QDir(VELTO_EXAMPLES).filePath("first.imp"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QString path = mFolder.filePath(name);
    // Drops the report that an earlier run of the same script left, "failing.velto-out" for
    // "failing.imp", so the text a test reads comes from its own run.
    QFile::remove(mFolder.filePath(QFileInfo(name).completeBaseName() + ".velto-out"));
    // The replacement needs the exact text "DATA: first.dat;" in the example. With `data` as
    // "missing.dat" the line becomes "DATA: missing.dat;", a bare name beside the copied script.
    writeFile(path, file.readAll().replace("DATA: first.dat;", "DATA: " + data + ";"));
    return path;
  }

  /// Runs the example through the main window's Run action; the document
  /// window when the run ended.
  Workspace* run(MainWindow& window, const QString& script, bool* streamed) {
    // The next line reads the current document, so the slot behind this signal must have opened it
    // by the time emit returns.
    emit window.do_open(script);
    Workspace* document = window.mCurrentWorkspace;
    if (!document) return nullptr;
    // Both spies exist before the run starts, so no early output or quick finish goes unrecorded.
    QSignalSpy out(document, &Workspace::output_receieved);
    QSignalSpy finished(document, &Workspace::process_finished);
    // Triggering a disabled action does nothing, and the wait below would then last the whole hang
    // limit.
    if (!window.ui->actionStart->isEnabled()) return nullptr;
    window.ui->actionStart->trigger();
    // On a timeout `streamed` keeps the caller's value, which is false in the tests here.
    if (!finished.wait(testing_support::kHangMs)) return nullptr;
    *streamed = !out.isEmpty();
    return document;
  }

 private slots:
  void initTestCase() {
    // Must come before clearStore(), which would otherwise empty the settings of whoever runs the
    // test.
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    clearStore();
    emit gCSettings.do_apply();
    // This version has started before: no window resets the engine chosen here.
    MainWindow first;
    testing_support::useStyle(false);
    // The copied scripts name their data file without a folder, so it has to lie beside them.
    QVERIFY(QFile::copy(QDir(VELTO_EXAMPLES).filePath("first.dat"), mFolder.filePath("first.dat")));
  }

  // Runs before each test and each data row. It brings back the real engine after tests that chose
  // another, and drops the saved geometry so a window does not take its size from an earlier one.
  void init() {
    gCSettings.setCommandLineToolName(VELTO_ENGINE);
    gCSettings.setWindowGeometry(QByteArray());
  }

  void theExampleRunsFromTheMainWindow() {
    auto window = shown();
    QVERIFY(window);
    bool streamed = false;
    Workspace* document = run(*window, example("first.imp", "first.dat"), &streamed);
    QVERIFY(document);
    QVERIFY(streamed);
    QVERIFY(document->mIterationHistory.contains("Chain 1"));
    const QString report = document->ui->te_Out->toPlainText();
    // The stream kept as the history would hold anything sent to standard error.
    QVERIFY2(!document->mIterationHistory.contains(kErrorHeading),
             qPrintable(document->mIterationHistory.right(500)));
    QVERIFY2(!report.contains(kErrorHeading), qPrintable(report.right(500)));
    for (const char* heading : {"DATA INFORMATION:", "MODEL INFORMATION:", "OUTCOME MODEL ESTIMATES:"})
      QVERIFY2(report.contains(heading), heading);
    // After a run that succeeded, plots are there, Run is enabled again and Stop is not.
    QVERIFY(document->mPlotsAvailable);
    QVERIFY(window->ui->actionStart->isEnabled());
    QVERIFY(!window->ui->actionStop->isEnabled());
    QVERIFY(window->ui->actionOutput->isChecked());
    window->resize(1100, 800);
    // The estimates at the top of the output pane.
    QTextEdit* pane = document->ui->te_Out;
    // Going to the end first matters: ensureCursorVisible() scrolls only as far as needed, so
    // coming back up from below leaves the heading at the top edge of the pane.
    pane->moveCursor(QTextCursor::End);
    pane->ensureCursorVisible();
    pane->setTextCursor(pane->document()->find(QStringLiteral("OUTCOME MODEL ESTIMATES:")));
    // find() returns the heading as a selection. Moving the cursor drops it, so the picture shows
    // no highlighted text.
    pane->moveCursor(QTextCursor::StartOfLine);
    pane->ensureCursorVisible();
    const QString fault = shot(*window, "main-run-finished");
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    // The action blocks while its dialog is open, so the picture is taken from the poll inside
    // onModal().
    onModal([](QWidget& dialog) {
      const QString fault = shot(dialog, "main-iteration-history");
      QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }, [&] { window->ui->actionIterations->trigger(); });
  }

  void aMissingDataFileFailsWithTheEnginesMessage() {
    auto window = shown();
    QVERIFY(window);
    bool streamed = false;
    // No file called missing.dat is ever put in the folder. The failed run still has to emit
    // process_finished, or run() would return null.
    Workspace* document = run(*window, example("failing.imp", "missing.dat"), &streamed);
    QVERIFY(document);
    const QString report = document->ui->te_Out->toPlainText();
    // The message must name the file and stand in the report itself, while the checks below rule
    // out text that came by standard error.
    QVERIFY2(report.contains("ERROR: ") && report.contains("missing.dat"),
             qPrintable(report.right(500)));
    QVERIFY(!report.contains(kErrorHeading));
    QVERIFY(!document->mIterationHistory.contains(kErrorHeading));
    QVERIFY(!document->mPlotsAvailable);
    QVERIFY(!window->ui->actionPlot->isEnabled());
    const QString fault = shot(*window, "main-run-failed");
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }

  void windowStates() {
    auto window = shown();
    QVERIFY(window);
    QString fault = shot(*window, "main-no-document");
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    window->on_new();
    fault = shot(*window, "main-new-document");
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    window->on_new();
    // popup() returns at once, unlike exec(), so the code can go on to open the submenu and take
    // the picture with both showing.
    window->ui->menuView->popup(window->mapToGlobal(QPoint(120, 40)));
    QTest::qWait(100);
    // The submenu is opened by hand at the top right corner of its entry in the View menu, so that
    // corner is mapped from menu to screen coordinates.
    const QRect entry =
        window->ui->menuView->actionGeometry(window->ui->menuGo_to_tab->menuAction());
    window->ui->menuGo_to_tab->popup(window->ui->menuView->mapToGlobal(entry.topRight()));
    QTest::qWait(200);
    fault = shot(*window, "main-go-to-tab");
    // Both menus are closed before the fault is checked, because a failing QVERIFY2 returns and
    // would leave them open.
    window->ui->menuGo_to_tab->close();
    window->ui->menuView->close();
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }

  void aRunStreaming() {
    auto window = shown();
    QVERIFY(window);
    gCSettings.setCommandLineToolName(VELTO_FAKE_ENGINE);
    const QString script = mFolder.filePath("streaming.imp");
    // The doubled backslashes reach the file as a backslash and an n, while the single ones end
    // lines, so the script has four lines. The last one keeps the engine running until Stop.
    writeFile(script, "DATA: first.dat;\nfake out \\nITERATION HISTORY:\\n\nfake lines 12\nfake wait\n");
    emit window->do_open(script);
    Workspace* document = window->mCurrentWorkspace;
    QVERIFY(document);
    QSignalSpy out(document, &Workspace::output_receieved);
    window->ui->actionStart->trigger();
    QVERIFY(out.wait(testing_support::kHangMs));
    // The picture shows every line the engine has written.
    QTRY_VERIFY_WITH_TIMEOUT(
        document->ui->te_Out->toPlainText().contains("completed iteration 12 on"),
        testing_support::kHangMs);
    QVERIFY(window->ui->actionStop->isEnabled());
    const QString fault = shot(*window, "main-run-streaming");
    QSignalSpy finished(document, &Workspace::process_finished);
    // The run is stopped and awaited before the fault of the picture is checked, so a bad picture
    // does not leave the engine running.
    window->ui->actionStop->trigger();
    QVERIFY(finished.wait(testing_support::kHangMs));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }

  void dialogs_data() {
    // The first column holds the object name of an action, which the test looks up with
    // findChild().
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name");
    QTest::newRow("run without engine") << "actionStart" << "main-no-engine";
    QTest::newRow("about") << "actionAbout" << "main-about";
    QTest::newRow("studio notes") << "actionChangelog" << "main-studio-changelog";
    QTest::newRow("engine notes") << "actionBase_Changelog" << "main-engine-changelog";
  }
  void dialogs() {
    QFETCH(QString, action);
    QFETCH(QString, name);
    if (action == QLatin1String("actionStart"))
      gCSettings.setCommandLineToolName(mFolder.filePath("no-engine-here"));
    auto window = shown();
    QVERIFY(window);
    window->on_new();
    bool isBox = false;
    onModal([&](QWidget& dialog) {
      isBox = qobject_cast<QMessageBox*>(&dialog) != nullptr;
      const QString fault = shot(dialog, name);
      // A failure here returns from the lambda only, so onModal() still closes the dialog.
      QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }, [&] { window->findChild<QAction*>(action)->trigger(); });
    // Only the run without an engine answers with a message box. The other three rows must show
    // some other kind of dialog.
    QCOMPARE(isBox, action == QLatin1String("actionStart"));
    if (window->mPreferences) window->mPreferences->hide();
  }

  void darkAndLight_data() {
    QTest::addColumn<bool>("dark");
    // The row names serve as screenshot names through currentDataTag().
    QTest::newRow("main-dark") << true;
    QTest::newRow("main-light") << false;
  }
  void darkAndLight() {
    QFETCH(bool, dark);
    testing_support::useStyle(dark);
    auto window = shown();
    QVERIFY(window);
    emit window->do_open(example("styled.imp", "first.dat"));
    const QString fault = shot(*window, QTest::currentDataTag());
    // The light style comes back before the check, since a failure returns at once and later tests
    // would run in the dark one.
    testing_support::useStyle(false);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }
};

// The test class is declared in a source file, so its generated moc code has to be included at the
// end.
QTEST_MAIN(MainWindowXvfbTest)
#include "main_window_xvfb_test.moc"
