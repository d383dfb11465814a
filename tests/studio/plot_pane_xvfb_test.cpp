// On a real X server, with the engine of this build and the plotting
// program: a run of the example with labels drawn page by page into the
// plot pane (OpenGL viewport), a run that writes no trace files, and the
// screenshots of the pane while drawing, on its first and last page, fitted
// to the pane in the light and in the dark style, and with a "No trace
// plots" title, in build/screenshots.
#include <QFile>
#include <QGraphicsView>
#include <QLabel>
#include <QOpenGLWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "document/workspace.hpp"
#include "platform/waiting_spinner_widget.hpp"
#include "plot_pages_fixture.hpp"
#include "plots/graphing_engine.hpp"
#include "plots/plot_settings.hpp"
#include "plots/svg_render.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "support/drawn_buttons.hpp"
#include "support/hang_limit.hpp"
#include "support/screenshot.hpp"
#include "ui_workspace.h"

using namespace settings_fixture;

namespace {

QVariantMap plotDefaults() {
  return {{"openGl", true}, {"autoPlot", true}, {"bIter", 1},    {"eIter", -1},
          {"nchain", -1},   {"width", 900},     {"height", 400}, {"dType", 0}};
}

QString readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

/// The labels of the report's "PARAMETER LABELS:" section by number.
QMap<int, QString> reportLabels(const QString& report) {
  QMap<int, QString> labels;
  const qsizetype from = report.indexOf("PARAMETER LABELS:");
  if (from < 0) return labels;
  const qsizetype to = report.indexOf("DATA INFORMATION:", from);
  static const QRegularExpression line(R"(^\s*(\d+)\s+(\S.*?)\s{2,}\d)",
                                       QRegularExpression::MultilineOption);
  for (auto it = line.globalMatch(report.mid(from, to < 0 ? -1 : to - from)); it.hasNext();) {
    const auto m = it.next();
    labels.insert(m.captured(1).toInt(), m.captured(2));
  }
  return labels;
}

/// The last word of a label, in lower case: "Residual Var." gives "var".
QString lastWord(const QString& label) {
  static const QRegularExpression words(R"([A-Za-z]+)");
  QString last;
  for (auto it = words.globalMatch(label); it.hasNext();) last = it.next().captured(0);
  return last.toLower();
}

}  // namespace

class PlotPaneXvfbTest : public QObject {
  Q_OBJECT

  QTemporaryDir mFolder;
  std::unique_ptr<ProgramFolder> mPrograms;

  /// A shown window with `script` saved as `name` beside the example's data.
  std::unique_ptr<Workspace> opened(const QString& name, const QByteArray& script) {
    const QString path = mFolder.filePath(name);
    if (!writeFile(path, script)) return nullptr;
    auto window = std::make_unique<Workspace>();
    if (!window->on_open(path)) return nullptr;
    window->resize(1100, 800);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get(), testing_support::kHangMs)) return nullptr;
    return window;
  }

  static QString shot(Workspace& window, const QString& name) {
    QTest::qWait(150);
    return testing_support::screenshot(window, name);
  }

 private slots:
  void initTestCase() {
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    clearStore();
    gCSettings.setPlotSettings(plotDefaults());
    gCSettings.setCommandLineToolName(VELTO_ENGINE);
    emit gCSettings.do_apply();
    testing_support::useStyle(false);
    mPrograms = std::make_unique<ProgramFolder>();
    QVERIFY(QFile::copy(QDir(VELTO_EXAMPLES).filePath("first.dat"), mFolder.filePath("first.dat")));
  }
  void cleanupTestCase() { mPrograms.reset(); }

  // Page n shows parameter n: its title ends with "Parameter n" and names
  // what the report labels n, and its script plots column n + 1.
  void theExampleWithLabelsGivesAPagePerParameter() {
    QFile example(QDir(VELTO_EXAMPLES).filePath("first.imp"));
    QVERIFY(example.open(QIODevice::ReadOnly));
    auto window = opened("labels.imp", example.readAll() + "\nOPTIONS: labels;\n");
    QVERIFY(window);
    QVERIFY(window->ui->actionAuto_plot->isChecked());
    QSignalSpy errors(&window->mProcess, &ProcessHandling::did_sendErr);
    QSignalSpy finished(window.get(), &Workspace::process_finished);
    QSignalSpy done(window.get(), &Workspace::graphs_done);
    window->on_run();
    QVERIFY(finished.wait(testing_support::kHangMs));
    QCOMPARE(errors.size(), 0);
    QVERIFY(done.wait(testing_support::kHangMs));

    Ui::Workspace& ui = *window->ui;
    // The page is painted on the OpenGL viewport, not left black.
    auto* viewport = qobject_cast<QOpenGLWidget*>(ui.graphicsView->viewport());
    QVERIFY(viewport);
    auto painted = [&] {
      const QImage screen = window->screen()->grabWindow(window->winId()).toImage();
      const QImage view =
          screen.copy(QRect(viewport->mapTo(window.get(), QPoint(0, 0)), viewport->size()));
      return testing_support::distinctColours(view, 8) >= 8;
    };
    QTRY_VERIFY_WITH_TIMEOUT(painted(), testing_support::kHangMs);
    QVERIFY(!ui.dockGraph->isHidden());
    QCOMPARE(ui.lblGraphTitle->text(), QString("Plot : 1 of 10"));
    QCOMPARE(window->mPages->mFiles, plot_pages_fixture::plotNames(10));
    const QMap<int, QString> labels = reportLabels(readText(window->outputFileName()));
    QCOMPARE(labels.size(), 10);
    for (int n = 1; n <= 10; ++n) {
      const QString page = readText(window->mTempDir->filePath(window->mPages->mFiles[n - 1]));
      QVERIFY2(page.contains("<text>Parameter " + QString::number(n) + "</text>"),
               qPrintable(QString::number(n)));
    }
    // The same batch again, for its titles and scripts (it draws the same pages).
    PlotSettings settings;
    GraphingEngine scripts(nullptr, window->mTempDir->path());
    QSignalSpy redrawn(&scripts, &GraphingEngine::did_finish);
    QVERIFY(scripts.createGraphs("burn", &settings));
    for (int n = 1; n <= 10; ++n) {
      const QString title = scripts.labels()[n - 1].title.toLower();
      QVERIFY2(title.contains(lastWord(labels[n])), qPrintable(title + " / " + labels[n]));
      QVERIFY(scripts.scripts()[n - 1].contains(" using 1:" + QString::number(n + 1) + " "));
    }
    QVERIFY(redrawn.wait(testing_support::kHangMs));

    QString fault = shot(*window, "plot-pane-first-page");
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    for (int n = 1; n < 10; ++n) window->on_tb_right_clicked();
    QCOMPARE(ui.lblGraphTitle->text(), QString("Plot : 10 of 10"));
    fault = shot(*window, "plot-pane-last-page");
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }

  // A run that only simulates writes no trace files: Auto-Plot ends with the
  // pane's title, the spinner gone.
  void aSimulationOnlyRunEndsWithItsTitle() {
    auto window = opened("sim.imp", "SIMULATE: n = 10; n: x = 2 * n;\nSAVE: dataset = sim.csv;\n");
    QVERIFY(window);
    QSignalSpy errors(&window->mProcess, &ProcessHandling::did_sendErr);
    QSignalSpy finished(window.get(), &Workspace::process_finished);
    window->on_run();
    QVERIFY(finished.wait(testing_support::kHangMs));
    QCOMPARE(errors.size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!window->mPlotSpinner, testing_support::kHangMs);
    QCOMPARE(window->ui->lblGraphTitle->text(),
             QString("No trace plots: the run wrote no trace files."));
    QVERIFY(!window->ui->tb_save_plot->isEnabled());
    const QString fault = shot(*window, "plot-pane-no-trace-plots");
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }

  // The page shows whole in the pane, narrower than the page, with every
  // button of the pane drawn.
  void aFittedPageInEachStyle_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("plot-pane-light") << false;
    QTest::newRow("plot-pane-dark") << true;
  }
  void aFittedPageInEachStyle() {
    QFETCH(bool, dark);
    testing_support::useStyle(dark);
    auto window = opened("styles.imp", "# nothing to run\n");
    QVERIFY(window);
    QVERIFY(plot_pages_fixture::writeTrace(window->mTempDir->path(), 3));
    QSignalSpy done(window.get(), &Workspace::graphs_done);
    window->on_output(true);  // beside the plots, as after a run
    window->on_plot(true);
    QVERIFY(done.wait(testing_support::kHangMs));
    window->on_tb_right_clicked();  // the middle page: both arrows enabled
    QGraphicsView* view = window->ui->graphicsView;
    QVERIFY(view->viewport()->width() < 900);
    QTRY_VERIFY_WITH_TIMEOUT(
        view->viewport()->rect().contains(view->mapFromScene(view->sceneRect()).boundingRect()),
        testing_support::kHangMs);
    const QString fault = shot(*window, QString::fromLatin1(QTest::currentDataTag()));
    testing_support::useStyle(false);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    const QStringList buttons = testing_support::undrawnButtons(*window);
    QVERIFY2(buttons.isEmpty(), qPrintable(buttons.join("; ")));
  }

  // A plotting program held until the test lets it go keeps the spinner
  // turning for the picture.
  void drawing() {
    const QString held = mPrograms->filePath("gnuplot");
    const QString go = mPrograms->filePath("go");
    QFile::remove(go);
    QVERIFY(writeFile(held, "#!/bin/sh\nwhile [ ! -e '" + go.toUtf8() +
                                "' ]; do sleep 0.05; done\nexec gnuplot \"$@\"\n"));
    QVERIFY(QFile::setPermissions(held, QFile::ReadOwner | QFile::ExeOwner));
    auto window = opened("drawing.imp", "# nothing to run\n");
    QVERIFY(window);
    QVERIFY(plot_pages_fixture::writeTrace(window->mTempDir->path(), 6));
    QSignalSpy done(window.get(), &Workspace::graphs_done);
    window->on_plot(true);
    QTest::qWait(300);  // a few turns of the spinner for the picture
    QVERIFY(window->mPlotSpinner && window->mPlotSpinner->isSpinning());
    const QString fault = shot(*window, "plot-pane-drawing");
    QVERIFY(window->mPlotSpinner && window->mPlotSpinner->isSpinning());
    QVERIFY(writeFile(go, ""));
    QVERIFY(done.wait(testing_support::kHangMs));
    QFile::remove(held);
    QFile::remove(go);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }
};

QTEST_MAIN(PlotPaneXvfbTest)
#include "plot_pane_xvfb_test.moc"
