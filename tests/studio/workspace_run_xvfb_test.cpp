// On a real X server: a document window while the engine streams its
// progress (with the spinner), after a finished run, after a failed run and
// after a refused start, as screenshots in build/screenshots.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "document/workspace.hpp"
#include "platform/dark_style.hpp"
#include "platform/waiting_spinner_widget.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "support/hang_limit.hpp"
#include "support/screenshot.hpp"
#include "ui_workspace.h"

using namespace settings_fixture;

// Runs a script in a real Workspace for each state of the output pane and takes a picture of the
// window in that state. started() writes the script, opens it and presses Run, so a test must set
// the engine's name in the shared gCSettings before calling it. The streaming case steers a fake
// engine through commands in its script, while the others adapt the example script. All tests
// write into one temporary folder, which initTestCase() first supplies with the data file.
class WorkspaceRunXvfbTest : public QObject {
  Q_OBJECT

  QTemporaryDir mFolder;

  /// A shown window with `script` (text) saved as first.imp beside the
  /// example's data, Run pressed.
  std::unique_ptr<Workspace> started(const QByteArray& script) {
    const QString path = mFolder.filePath("first.imp");
    // The tests reuse one script name, so an output file left by the run before is removed first.
    QFile::remove(mFolder.filePath("first.velto-out"));
    if (!writeFile(path, script)) return nullptr;
    auto window = std::make_unique<Workspace>();
    // A null result reports failure here, since QVERIFY cannot be used in a function that returns
    // a value.
    if (!window->on_open(path)) return nullptr;
    window->resize(900, 700);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get(), testing_support::kHangMs)) return nullptr;
    window->on_run();
    return window;
  }

  static QByteArray example(const QByteArray& data) {
    QFile file(QDir(VELTO_EXAMPLES).filePath("first.imp"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // With "missing.dat" the script asks for a file the folder does not hold, so the run fails.
    return file.readAll().replace("DATA: first.dat;", "DATA: " + data + ";");
  }

  static QString shot(Workspace& window, const QString& name) {
    // Processes events for 100 ms so that pending repaints are in the picture.
    QTest::qWait(100);
    return testing_support::screenshot(window, name);
  }

 private slots:
  void initTestCase() {
    // Must come before clearStore(), which would otherwise wipe a store that is not private to the
    // test.
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    clearStore();
    emit gCSettings.do_apply();
    QVERIFY(QFile::copy(QDir(VELTO_EXAMPLES).filePath("first.dat"), mFolder.filePath("first.dat")));
  }

  void streaming() {
    gCSettings.setCommandLineToolName(VELTO_FAKE_ENGINE);
    // The doubled backslashes reach the file as a backslash and an n, so the script has four
    // lines, the last being "fake wait".
    auto window =
        started("DATA: first.dat;\nfake out \\nITERATION HISTORY:\\n\nfake lines 12\nfake wait\n");
    QVERIFY(window);
    QSignalSpy out(window.get(), &Workspace::output_receieved);
    QVERIFY(out.wait(testing_support::kHangMs));
    // The picture shows every line the engine has written.
    QTRY_VERIFY_WITH_TIMEOUT(
        window->ui->te_Out->toPlainText().contains("completed iteration 12 on"),
        testing_support::kHangMs);
    QVERIFY(window->mOutputSpinner && window->mOutputSpinner->isSpinning());
    // The result is checked only after the engine has stopped, because a failing QVERIFY2 would
    // leave the test at once.
    const QString fault = shot(*window, "run-streaming");
    QSignalSpy finished(window.get(), &Workspace::process_finished);
    window->on_stop();
    QVERIFY(finished.wait(testing_support::kHangMs));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }

  void finishedAndFailed_data() {
    QTest::addColumn<QByteArray>("data");
    // The row names double as the names of the screenshots.
    QTest::newRow("run-finished") << QByteArray("first.dat");
    QTest::newRow("run-failed") << QByteArray("missing.dat");
  }
  void finishedAndFailed() {
    QFETCH(QByteArray, data);
    gCSettings.setCommandLineToolName(VELTO_ENGINE);
    const QByteArray script = example(data);
    QVERIFY(!script.isEmpty());
    auto window = started(script);
    QVERIFY(window);
    QSignalSpy finished(window.get(), &Workspace::process_finished);
    QVERIFY(finished.wait(testing_support::kHangMs));
    const QString fault = shot(*window, QTest::currentDataTag());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }

  void refused() {
    gCSettings.setCommandLineToolName(VELTO_ENGINE);
    const QString other = mFolder.filePath("other-program");
    QVERIFY(writeFile(other, "#!/bin/sh\n"));
    auto window = started("#!" + other.toUtf8() + "\n" + example("first.dat"));
    QVERIFY(window);
    // Read with no wait, so the refusal must be written before on_run() returns.
    QVERIFY(window->ui->te_Out->toPlainText().contains("not a configured engine"));
    const QString fault = shot(*window, "run-refused");
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }
};

QTEST_MAIN(WorkspaceRunXvfbTest)
#include "workspace_run_xvfb_test.moc"
