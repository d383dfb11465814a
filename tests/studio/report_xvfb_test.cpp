// On a real X server: the report of the shipped example, run by the engine of
// this build, coloured by the output highlighter in a read-only text pane, as
// a screenshot in build/screenshots.
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include "editor/output_highlighter.hpp"
#include "settings/c_settings.hpp"
#include "support/example_report.hpp"
#include "support/screenshot.hpp"

class ReportXvfbTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { emit gCSettings.do_apply(); }

  void exampleReportInAnOutputPane() {
    QString fault;
    const QString report = testing_support::exampleReport(fault);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    QPlainTextEdit pane;
    pane.setReadOnly(true);
    pane.setLineWrapMode(QPlainTextEdit::NoWrap);
    pane.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    new OutputHighlighter(pane.document());
    pane.setPlainText(report);
    pane.resize(760, 560);
    pane.show();

    // The estimates: a heading, the outcome line, the block names and a ruler.
    const QTextBlock estimates = pane.document()->find(QStringLiteral("OUTCOME MODEL ESTIMATES:")).block();
    QVERIFY(estimates.isValid());
    QTextCursor at(estimates);
    pane.moveCursor(QTextCursor::End);
    pane.setTextCursor(at);
    pane.ensureCursorVisible();

    const QString blank = testing_support::screenshot(pane, QStringLiteral("first-report"));
    QVERIFY2(blank.isEmpty(), qPrintable(blank));
  }
};

QTEST_MAIN(ReportXvfbTest)
#include "report_xvfb_test.moc"
