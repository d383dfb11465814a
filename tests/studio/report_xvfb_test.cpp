// On a real X server: the report of the shipped example, run by the engine of
// this build, coloured by the output highlighter in a read-only text pane, as
// a screenshot in build/screenshots.
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include "editor/output_highlighter.hpp"
#include "settings/c_settings.hpp"
#include "support/screenshot.hpp"

class ReportXvfbTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { emit gCSettings.do_apply(); }

  void exampleReportInAnOutputPane() {
    QTemporaryDir folder;
    for (const char* name : {"first.imp", "first.dat"})
      QVERIFY(QFile::copy(QDir(VELTO_EXAMPLES).filePath(name), folder.filePath(name)));
    QProcess engine;
    engine.setWorkingDirectory(folder.path());
    engine.start(VELTO_ENGINE, {"first.imp", "--output", "first.out"});
    QVERIFY(engine.waitForFinished(120000));
    QCOMPARE(engine.exitCode(), 0);
    QFile report(folder.filePath("first.out"));
    QVERIFY(report.open(QIODevice::ReadOnly | QIODevice::Text));

    QPlainTextEdit pane;
    pane.setReadOnly(true);
    pane.setLineWrapMode(QPlainTextEdit::NoWrap);
    pane.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    new OutputHighlighter(pane.document());
    pane.setPlainText(QString::fromUtf8(report.readAll()));
    pane.resize(760, 560);
    pane.show();

    // The estimates: a heading, the outcome line, the block names and a ruler.
    const QTextBlock estimates = pane.document()->find(QStringLiteral("OUTCOME MODEL ESTIMATES:")).block();
    QVERIFY(estimates.isValid());
    QTextCursor at(estimates);
    pane.moveCursor(QTextCursor::End);
    pane.setTextCursor(at);
    pane.ensureCursorVisible();

    const QString fault = testing_support::screenshot(pane, QStringLiteral("first-report"));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }
};

QTEST_MAIN(ReportXvfbTest)
#include "report_xvfb_test.moc"
