// End to end: the document window runs the engine of this build on copies of
// the shipped example: the progress streams in while the engine runs, the
// report replaces it, and a failed run keeps report and error together.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFont>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "document/workspace.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "support/hang_limit.hpp"
#include "ui_workspace.h"

using namespace settings_fixture;

namespace {

QString readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

/// A copy of the shipped example in `folder`, its ITERATIONS and DATA
/// statements replaced; the path of the script, empty when it failed.
QString exampleCopy(const QTemporaryDir& folder, const QString& iterations, const QString& data) {
  QString text = readText(QDir(VELTO_EXAMPLES).filePath("first.imp"));
  if (!text.contains("ITERATIONS: 10000;") || !text.contains("DATA: first.dat;")) return {};
  text.replace("ITERATIONS: 10000;", "ITERATIONS: " + iterations + ";")
      .replace("DATA: first.dat;", "DATA: " + data + ";");
  const QString script = folder.filePath("first.imp");
  if (!writeFile(script, text.toUtf8()) ||
      !QFile::copy(QDir(VELTO_EXAMPLES).filePath("first.dat"), folder.filePath("first.dat")))
    return {};
  return script;
}

/// Runs `script` in a new window to its end, `prepare` given the window
/// first; null when the run did not end or wrote to standard error.
std::unique_ptr<Workspace> runToEnd(const QString& script,
                                    const std::function<void(Workspace&)>& prepare = {}) {
  auto window = std::make_unique<Workspace>();
  if (!window->on_open(script)) return nullptr;
  if (prepare) prepare(*window);
  QSignalSpy err(&window->mProcess, &ProcessHandling::did_sendErr);
  QSignalSpy finished(window.get(), &Workspace::process_finished);
  window->on_run();
  if (!finished.wait(testing_support::kHangMs) || !err.isEmpty()) return nullptr;
  return window;
}

}  // namespace

class WorkspaceEngineTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    clearStore();
    gCSettings.setCommandLineToolName(VELTO_ENGINE);
    emit gCSettings.do_apply();
  }

  void progressStreamsThenTheReportIsShown() {
    QTemporaryDir folder;
    const QString script = exampleCopy(folder, "10000", "first.dat");
    QVERIFY(!script.isEmpty());
    // The engine saves its imputed data sets last, into a named pipe that is
    // read only once the pane has shown progress: until then the engine cannot
    // end, so the progress seen was streamed, whatever the machine's speed.
    const QByteArray saved = QFile::encodeName(folder.filePath("first_imps.dat"));
    QCOMPARE(mkfifo(saved.constData(), 0600), 0);
    const int fifo = open(saved.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(fifo >= 0);
    std::atomic<bool> draining{false}, ended{false};
    QByteArray data;
    std::thread reader([&] {
      char buffer[65536];
      while (!draining && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      for (;;) {
        const ssize_t n = read(fifo, buffer, sizeof buffer);
        if (n > 0) {
          data.append(buffer, n);
        } else if (ended) {
          break;  // the engine has ended: the pipe holds everything it wrote
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
    });
    QString streamed;
    bool running = false;
    const auto window = runToEnd(script, [&](Workspace& w) {
      connect(&w.mProcess, &ProcessHandling::did_sendOut, &w, [&](const QString& text) {
        streamed += text;
        if (draining || !streamed.contains("  Chain 1 completed iteration")) return;
        running = w.mProcess.running();
        draining = true;
      });
    });
    ended = true;
    reader.join();
    close(fifo);
    QVERIFY2(window, "the run did not end, or wrote to standard error");
    QVERIFY2(running, "the progress came only with the end of the run");
    QCOMPARE(data.count('\n'), 20 * 600);  // the 20 data sets, stacked
    const QString report = readText(window->outputFileName());
    QVERIFY(report.contains("OUTCOME MODEL ESTIMATES:"));
    QCOMPARE(window->ui->te_Out->toPlainText(), report);
    QVERIFY(window->mIterationHistory.startsWith("\n\nITERATION HISTORY:\n\n"));
    QVERIFY(window->mIterationHistory.contains("  Chain 1 completed iteration"));
    QVERIFY(!report.contains("  Chain 1 completed iteration"));
    QVERIFY(window->mPlotsAvailable);
    QVERIFY(QFile::exists(window->mTempDir->filePath("labels.dat")));
    QVERIFY(QFile::exists(window->mTempDir->filePath("burn1.csv")));

    const QTextBlock heading =
        window->ui->te_Out->document()->find("OUTCOME MODEL ESTIMATES:").block();
    QVERIFY(heading.isValid());
    const QList<QTextLayout::FormatRange> formats = heading.layout()->formats();
    QVERIFY(!formats.isEmpty());
    QCOMPARE(formats.first().format.fontWeight(), int(QFont::Bold));
  }

  // A data file that cannot be read: the report with its warnings, then the
  // stream with the engine's error, in the pane and on disk.
  void aFailedRunKeepsReportAndError_data() {
    QTest::addColumn<bool>("folderInPlace");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing data file") << false << "ERROR: File \"missing.dat\" cannot be found.\n";
    QTest::newRow("a folder in place of the data file")
        << true << "ERROR: Unable to open data file at \"missing.dat\"\n";
  }
  void aFailedRunKeepsReportAndError() {
    QFETCH(bool, folderInPlace);
    QFETCH(QString, error);
    QTemporaryDir folder;
    const QString script = exampleCopy(folder, "10000", "missing.dat");
    QVERIFY(!script.isEmpty());
    if (folderInPlace) QVERIFY(QDir(folder.path()).mkdir("missing.dat"));
    const auto window = runToEnd(script);
    QVERIFY2(window, "the run did not end, or wrote to standard error");

    const QString pane = window->ui->te_Out->toPlainText();
    QVERIFY(pane.startsWith("\n" + QString(75, '-') + "\n"));  // the report's banner
    QCOMPARE(readText(window->outputFileName()), pane);
    QCOMPARE(window->mIterationHistory, "\n" + error);
    QVERIFY(pane.endsWith("No warning messages.\n\n" + window->mIterationHistory));
    QVERIFY(!window->mPlotsAvailable);
  }
};

QTEST_MAIN(WorkspaceEngineTest)
#include "workspace_engine_test.moc"
