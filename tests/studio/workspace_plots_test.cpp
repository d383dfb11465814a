// The plot pane of a document window with the real plotting program: its
// states, paging and Go to, the page fitted to the pane, the saves, Save All before any drawing, the
// drawings that cannot finish, a run's start clearing the pane, and the
// pop-out keeping its pages.
#include <QFile>
#include <QGraphicsView>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "document/workspace.hpp"
#include "platform/dialogs.hpp"
#include "platform/waiting_spinner_widget.hpp"
#include "plot_pages_fixture.hpp"
#include "plots/graph_viewer.hpp"
#include "plots/graphing_engine.hpp"
#include "plots/plot_settings.hpp"
#include "plots/svg_render.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "support/hang_limit.hpp"
#include "ui_workspace.h"

using namespace settings_fixture;

namespace {

constexpr int kPages = 10;

QVariantMap plotDefaults(int dType) {
  return {{"openGl", false}, {"autoPlot", false}, {"bIter", 1},    {"eIter", -1},
          {"nchain", -1},    {"width", 640},      {"height", 320}, {"dType", dType}};
}

/// The enabled plot controls by name; the state table compares these.
QStringList enabledControls(const Ui::Workspace& ui) {
  QStringList names;
  for (QObject* control :
       std::initializer_list<QObject*>{ui.tb_left, ui.tb_right, ui.tb_popout, ui.tb_save_plot,
                                       ui.tb_saveAll_plot, ui.actionPrevious, ui.actionNext,
                                       ui.actionPlot_Popout, ui.actionSave_Cur_Plot,
                                       ui.actionSave_All_Plots, ui.actionGo_to}) {
    const bool on = control->property("enabled").toBool();
    if (on) names << control->objectName();
  }
  return names;
}

const QStringList kShownFirstPage{"tb_right",           "tb_popout",          "tb_save_plot",
                                  "tb_saveAll_plot",    "actionNext",         "actionPlot_Popout",
                                  "actionSave_Cur_Plot", "actionSave_All_Plots", "actionGo_to"};

QByteArray head(const QString& path, int size) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.read(size) : QByteArray();
}

int pdfPages(const QString& path) {
  QProcess info;
  info.start("pdfinfo", {path});
  if (!info.waitForFinished(testing_support::kHangMs)) return -1;
  static const QRegularExpression pages(R"(Pages:\s+(\d+))");
  const auto m = pages.match(QString::fromUtf8(info.readAllStandardOutput()));
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

}  // namespace

class WorkspacePlotsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ProgramFolder> mPrograms;
  QTemporaryDir mFolder;

  /// A window whose temporary folder holds the trace files of `pages`
  /// parameters, its plots drawn and shown.
  static std::unique_ptr<Workspace> shown(int pages = kPages) {
    auto window = std::make_unique<Workspace>();
    if (!plot_pages_fixture::writeTrace(window->mTempDir->path(), pages)) return nullptr;
    QSignalSpy done(window.get(), &Workspace::graphs_done);
    window->on_plot(true);
    if (!done.wait(testing_support::kHangMs)) return nullptr;
    return window;
  }

  QString script(const QString& name, const QByteArray& text) {
    const QString path = mFolder.filePath(name);
    writeFile(path, text);
    return path;
  }

 private slots:
  void initTestCase() {
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    mPrograms = std::make_unique<ProgramFolder>();
    QVERIFY(!GraphingEngine::plottingProgram().isEmpty());
  }
  void cleanupTestCase() { mPrograms.reset(); }
  void init() {
    clearStore();
    gCSettings.setPlotSettings(plotDefaults(0));
    gCSettings.setLastSaveFolder(mFolder.path());
    gCSettings.setCommandLineToolName(VELTO_FAKE_ENGINE);
  }

  // none -> drawing -> shown -> a new run's start -> a failed run.
  void theStateTable() {
    auto window = std::make_unique<Workspace>();
    Ui::Workspace& ui = *window->ui;
    QVERIFY(enabledControls(ui).isEmpty());
    QVERIFY(!window->mPages);
    QVERIFY(ui.tb_settings_plot->isEnabled());

    QVERIFY(plot_pages_fixture::writeTrace(window->mTempDir->path(), kPages));
    QSignalSpy disabled(window.get(), &Workspace::disable_plot);
    QSignalSpy done(window.get(), &Workspace::graphs_done);
    window->on_plot(true);
    QCOMPARE(disabled.size(), 1);
    QVERIFY(enabledControls(ui).isEmpty());
    QVERIFY(window->mPlotSpinner && window->mPlotSpinner->isSpinning());
    QVERIFY(!ui.graphicsView->isEnabled());

    QVERIFY(done.wait(testing_support::kHangMs));
    QCOMPARE(done.size(), 1);
    QCOMPARE(enabledControls(ui), kShownFirstPage);
    QVERIFY(!window->mPlotSpinner);
    QVERIFY(ui.graphicsView->isEnabled());
    QVERIFY(ui.actionPlot->isChecked());
    QCOMPARE(ui.lblGraphTitle->text(), QString("Plot : 1 of 10"));
    QVERIFY(ui.graphicsView->scene());
    QCOMPARE(ui.graphicsView->scene(), window->mPages->currentScene());

    // Showing the pane again draws nothing more.
    window->on_plot(false);
    window->on_plot(true);
    QTest::qWait(200);
    QCOMPARE(done.size(), 1);
    QCOMPARE(disabled.size(), 1);

    // A new run removes the folder the pages came from: they go with it.
    QVERIFY(window->on_open(script("waits.imp", "fake out waiting\nfake wait\n")));
    QSignalSpy finished(window.get(), &Workspace::process_finished);
    window->on_run();
    QVERIFY(enabledControls(ui).isEmpty());
    QVERIFY(!window->mPages);
    QVERIFY(ui.graphicsView->scene() && ui.graphicsView->scene()->items().isEmpty());
    QCOMPARE(ui.lblGraphTitle->text(), QString("Plot"));
    window->on_tb_right_clicked();
    window->on_tb_save_plot_clicked();
    window->on_stop();
    QVERIFY(finished.wait(testing_support::kHangMs));
    QVERIFY(enabledControls(ui).isEmpty());
    QVERIFY(!ui.actionPlot->isChecked());
    QVERIFY(ui.dockGraph->isHidden());
  }

  // The window takes the end of a drawing from the event loop, after the
  // batch's last signal has returned: stopping the spinner, dialogs and
  // deleting the batch inside the plotting program's finished signal
  // re-enter it. The batch is gone afterwards.
  void theEndIsTakenAfterTheBatchsSignalReturns() {
    auto window = std::make_unique<Workspace>();
    QVERIFY(plot_pages_fixture::writeTrace(window->mTempDir->path(), 2));
    QSignalSpy done(window.get(), &Workspace::graphs_done);
    window->on_plot(true);
    QPointer<GraphingEngine> engine = window->findChild<GraphingEngine*>();
    QVERIFY(engine);
    bool spinningAtTheSignal = false;
    int shownAtTheSignal = -1;
    connect(engine, &GraphingEngine::did_finish, this, [&] {
      spinningAtTheSignal = window->mPlotSpinner && window->mPlotSpinner->isSpinning();
      shownAtTheSignal = int(done.size());
    });
    QVERIFY(done.wait(testing_support::kHangMs));
    QVERIFY(spinningAtTheSignal);
    QCOMPARE(shownAtTheSignal, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!engine, testing_support::kHangMs);
  }

  // On a platform without OpenGL widgets (here offscreen, with or without an
  // X server to make a context on) the "openGl"
  // setting gets the plain viewport: an OpenGL one crashes on its first paint.
  void openGlWithoutOpenGlGetsThePlainViewport() {
    QVariantMap settings = plotDefaults(0);
    settings["openGl"] = true;
    gCSettings.setPlotSettings(settings);
    auto window = shown(2);
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), testing_support::kHangMs));
    QTest::qWait(100);
    QVERIFY(window->ui->graphicsView->viewport());
    QVERIFY(!window->ui->graphicsView->viewport()->inherits("QOpenGLWidget"));
  }

  void pagingToTheEnd() {
    auto window = shown();
    QVERIFY(window);
    Ui::Workspace& ui = *window->ui;
    QSignalSpy done(window.get(), &Workspace::graphs_done);
    for (int i = 1; i < kPages; ++i) window->on_tb_right_clicked();
    QCOMPARE(done.size(), kPages - 1);
    QCOMPARE(ui.lblGraphTitle->text(), QString("Plot : 10 of 10"));
    QVERIFY(!ui.tb_right->isEnabled() && !ui.actionNext->isEnabled());
    QVERIFY(ui.tb_left->isEnabled() && ui.actionPrevious->isEnabled());
    QCOMPARE(ui.graphicsView->scene(), window->mPages->currentScene());
    window->on_tb_right_clicked();  // past the end: stays
    QCOMPARE(ui.lblGraphTitle->text(), QString("Plot : 10 of 10"));
    window->on_tb_left_clicked();
    QCOMPARE(ui.lblGraphTitle->text(), QString("Plot : 9 of 10"));
    QVERIFY(ui.tb_right->isEnabled() && ui.tb_left->isEnabled());
  }

  // The page shows whole in the pane, as wide as the pane allows, however the
  // window is sized; the saves keep the page's own size.
  void theShownPageFitsThePane() {
    QVariantMap settings = plotDefaults(0);
    settings["width"] = 900;
    settings["height"] = 400;
    gCSettings.setPlotSettings(settings);
    auto window = std::make_unique<Workspace>();
    window->resize(1000, 700);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), testing_support::kHangMs));
    QVERIFY(plot_pages_fixture::writeTrace(window->mTempDir->path(), 3));
    QSignalSpy done(window.get(), &Workspace::graphs_done);
    window->on_output(true);  // beside the plots, as after a run
    window->on_plot(true);
    QVERIFY(done.wait(testing_support::kHangMs));

    QGraphicsView* view = window->ui->graphicsView;
    // Whole, and filling the room in one direction (the view keeps a margin
    // of two pixels on each side).
    auto fitted = [view] {
      const QRect page = view->mapFromScene(view->sceneRect()).boundingRect();
      const QRect room = view->viewport()->rect();
      return room.contains(page) &&
             (page.width() >= room.width() - 6 || page.height() >= room.height() - 6);
    };
    QTRY_VERIFY_WITH_TIMEOUT(fitted(), testing_support::kHangMs);
    QVERIFY(view->viewport()->width() < 900);
    for (const QSize size : {QSize(1900, 1000), QSize(640, 480)}) {
      window->resize(size);
      QTRY_VERIFY_WITH_TIMEOUT(fitted(), testing_support::kHangMs);
    }
    window->on_tb_right_clicked();
    QVERIFY(fitted());
    // A new drawing gives the view new viewports, which are fitted in turn.
    emit window->mPlotSettings->needs_Render();
    QVERIFY(done.wait(testing_support::kHangMs));
    window->resize(1300, 800);
    QTRY_VERIFY_WITH_TIMEOUT(fitted(), testing_support::kHangMs);

    QCOMPARE(window->mPages->currentScene()->sceneRect().size(), QSizeF(900, 400));
    const QString target = mFolder.filePath("fitted.pdf");
    QFile::remove(target);
    dialogs::Script dialogs;
    dialogs.answers << dialogs::Answer::chosen(target);
    window->on_tb_save_plot_clicked();
    QProcess info;
    info.start("pdfinfo", {target});
    QVERIFY(info.waitForFinished(testing_support::kHangMs));
    QVERIFY(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(R"(Page size:\s+900 x 400 pts)")));
  }

  void goTo() {
    auto window = shown();
    QVERIFY(window);
    Ui::Workspace& ui = *window->ui;
    window->on_tb_right_clicked();
    window->on_tb_right_clicked();
    QSignalSpy done(window.get(), &Workspace::graphs_done);
    dialogs::Script dialogs;
    dialogs.answers << dialogs::Answer::cancelled() << dialogs::Answer::entered(10);
    window->on_actionGo_to_triggered();
    QCOMPARE(ui.lblGraphTitle->text(), QString("Plot : 3 of 10"));
    window->on_actionGo_to_triggered();
    QCOMPARE(dialogs.requests.size(), 2);
    const dialogs::Request& ask = dialogs.requests.first();
    QCOMPARE(ask.kind, dialogs::Request::Kind::Integer);
    QCOMPARE(ask.title, QString("Go to..."));
    QCOMPARE(ask.text, QString("Viewing Parameter 3 of 10"));
    QCOMPARE(ask.value, 3);
    QCOMPARE(ask.minimum, 1);
    QCOMPARE(ask.maximum, 10);
    QCOMPARE(ask.step, 1);
    QVERIFY(ask.flags.testFlag(Qt::Sheet));
    QCOMPARE(ui.lblGraphTitle->text(), QString("Plot : 10 of 10"));
    QVERIFY(!ui.tb_right->isEnabled() && !ui.actionNext->isEnabled());
    QVERIFY(ui.tb_left->isEnabled());
    QCOMPARE(done.size(), 0);
  }

  // The filter leads with the preferred type; the chosen suffix, in any
  // case, picks the format; a name without one gets the preferred type's.
  void saveCurrentPlot_data() {
    QTest::addColumn<int>("dType");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("dType 0, a PDF") << 0 << "Images ( *.pdf *.png *.jpg *.svg)" << "plot2.pdf"
                                    << "a.pdf" << "a.pdf" << QByteArray("%PDF");
    QTest::newRow("dType 2, a JPG") << 2 << "Images ( *.jpg *.pdf *.png *.svg)" << "plot2.jpg"
                                    << "b.jpg" << "b.jpg" << QByteArray("\xFF\xD8\xFF");
    QTest::newRow("PDF in capitals is a PDF") << 0 << "Images ( *.pdf *.png *.jpg *.svg)"
                                              << "plot2.pdf" << "c.PDF" << "c.PDF"
                                              << QByteArray("%PDF");
    QTest::newRow("SVG in capitals is the page")
        << 3 << "Images ( *.svg *.pdf *.png *.jpg)" << "plot2.svg" << "d.SVG" << "d.SVG"
        << QByteArray("<?xml");
    QTest::newRow("no suffix, dType 1: a PNG") << 1 << "Images ( *.png *.pdf *.jpg *.svg)"
                                               << "plot2.png" << "myplot" << "myplot.png"
                                               << QByteArray("\x89PNG");
    QTest::newRow("a final dot, dType 0: a PDF") << 0 << "Images ( *.pdf *.png *.jpg *.svg)"
                                                 << "plot2.pdf" << "dotted." << "dotted.pdf"
                                                 << QByteArray("%PDF");
  }
  void saveCurrentPlot() {
    QFETCH(int, dType);
    QFETCH(QString, filter);
    QFETCH(QString, suggested);
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QFETCH(QByteArray, magic);
    gCSettings.setPlotSettings(plotDefaults(dType));
    auto window = shown();
    QVERIFY(window);
    window->on_tb_right_clicked();
    const QString target = mFolder.filePath(written);
    QFile::remove(mFolder.filePath(chosen));
    QFile::remove(target);
    dialogs::Script dialogs;
    dialogs.answers << dialogs::Answer::chosen(mFolder.filePath(chosen));
    window->on_tb_save_plot_clicked();
    QCOMPARE(dialogs.requests.size(), 1);  // no warning
    QCOMPARE(dialogs.requests[0].title, QString("Save Plot"));
    QCOMPARE(dialogs.requests[0].filter, filter);
    QCOMPARE(dialogs.requests[0].path, mFolder.filePath(suggested));
    QVERIFY(head(target, magic.size()) == magic);
    if (written != chosen) QVERIFY(!QFileInfo::exists(mFolder.filePath(chosen)));
  }

  // The dialog confirmed replacing the name as typed: a file that the added
  // suffix names is replaced only when the user says so, for one page and for all.
  void anAddedSuffixNeverReplacesAFileUnasked_data() {
    QTest::addColumn<bool>("all");
    QTest::addColumn<bool>("replace");
    QTest::newRow("one page, kept") << false << false;
    QTest::newRow("one page, replaced") << false << true;
    QTest::newRow("all pages, kept") << true << false;
    QTest::newRow("all pages, replaced") << true << true;
  }
  void anAddedSuffixNeverReplacesAFileUnasked() {
    QFETCH(bool, all);
    QFETCH(bool, replace);
    auto window = shown(2);
    QVERIFY(window);
    const QString target = mFolder.filePath("mine.pdf");
    QVERIFY(writeFile(target, "the user's own file"));
    dialogs::Script dialogs;
    dialogs.answers << dialogs::Answer::chosen(mFolder.filePath("mine"))
                    << dialogs::Answer::pressed(replace ? QMessageBox::Yes : QMessageBox::No);
    if (all)
      window->on_tb_saveAll_plot_clicked();
    else
      window->on_tb_save_plot_clicked();
    QCOMPARE(dialogs.requests.size(), 2);
    const dialogs::Request& question = dialogs.requests.at(1);
    QCOMPARE(question.kind, dialogs::Request::Kind::Message);
    QCOMPARE(question.text, QString("mine.pdf already exists.\nDo you want to replace it?"));
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.defaultButton, QMessageBox::No);
    if (replace)
      QCOMPARE(all ? pdfPages(target) : int(head(target, 4) == "%PDF"), all ? 2 : 1);
    else
      QCOMPARE(head(target, 100), QByteArray("the user's own file"));
    QVERIFY(!QFileInfo::exists(mFolder.filePath("mine")));
  }

  // The images are drawn, then the file is asked for; the pane stays as it was.
  void saveAllBeforeAnyDrawingDrawsFirst() {
    auto window = std::make_unique<Workspace>();
    Ui::Workspace& ui = *window->ui;
    QVERIFY(plot_pages_fixture::writeTrace(window->mTempDir->path(), kPages));
    const QString target = mFolder.filePath("all.pdf");
    QFile::remove(target);
    dialogs::Script dialogs;
    dialogs.answers << dialogs::Answer::chosen(target);
    QSignalSpy done(window.get(), &Workspace::graphs_done);
    window->on_tb_saveAll_plot_clicked();
    QVERIFY(dialogs.requests.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.requests.size(), 1, testing_support::kHangMs);
    QVERIFY(QFile::exists(window->mTempDir->filePath("plot10.svg")));
    QCOMPARE(dialogs.requests[0].filter, QString("Images ( *.pdf)"));
    QCOMPARE(dialogs.requests[0].path, mFolder.filePath("plots.pdf"));
    QCOMPARE(pdfPages(target), kPages);
    QVERIFY(!window->mPlotSpinner);
    QCOMPARE(done.size(), 0);
    QVERIFY(ui.graphicsView->scene() && ui.graphicsView->scene()->items().isEmpty());
    QCOMPARE(ui.lblGraphTitle->text(), QString("Plot"));
    QVERIFY(!ui.actionPlot->isChecked());
  }

  // Each drawing that cannot finish ends the spinner and says why in the
  // pane's title, without a box; the controls stay disabled.
  void aDrawingThatCannotFinish_data() {
    QTest::addColumn<QByteArray>("chain");  // "NONE": no chain file
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QString>("title");
    QTest::newRow("no chain file") << QByteArray("NONE") << QByteArray()
                                   << "No trace plots: the run wrote no trace files.";
    QTest::newRow("chain files without rows") << QByteArray() << QByteArray()
                                              << "No trace plots: the run had no burn-in iterations.";
    QTest::newRow("a plotting program that cannot start")
        << QByteArray("1,0.5\n2,0.7\n") << QByteArray("#!/nonexistent/interpreter\n")
        << "No trace plots: the plotting program could not be started.";
  }
  void aDrawingThatCannotFinish() {
    QFETCH(QByteArray, chain);
    QFETCH(QByteArray, program);
    QFETCH(QString, title);
    const QString broken = mPrograms->filePath("gnuplot");
    QFile::remove(broken);
    if (!program.isEmpty()) {
      QVERIFY(writeFile(broken, program));
      QVERIFY(QFile::setPermissions(broken, QFile::ReadOwner | QFile::ExeOwner));
    }
    auto window = std::make_unique<Workspace>();
    const QString trace = window->mTempDir->path();
    QVERIFY(writeFile(trace + "/labels.dat", "\"latent\" \"latent\" \"latent\" 0\n\"y\" \"Beta\" \"x\" 1\n"));
    if (chain != "NONE") QVERIFY(writeFile(trace + "/burn1.csv", chain));
    dialogs::Script dialogs;
    QSignalSpy done(window.get(), &Workspace::graphs_done);
    window->on_plot(true);
    QTRY_VERIFY_WITH_TIMEOUT(!window->mPlotSpinner, testing_support::kHangMs);
    QCOMPARE(window->ui->lblGraphTitle->text(), title);
    QVERIFY(enabledControls(*window->ui).isEmpty());
    QVERIFY(window->ui->graphicsView->isEnabled());
    QVERIFY(window->ui->actionPlot->isChecked());
    QVERIFY(dialogs.requests.isEmpty());
    QCOMPARE(done.size(), 0);
    // Save All finds nothing to draw either, and says so the same way.
    window->on_tb_saveAll_plot_clicked();
    QTRY_COMPARE_WITH_TIMEOUT(window->ui->lblGraphTitle->text(), title, testing_support::kHangMs);
    QTest::qWait(100);
    QFile::remove(broken);
    QVERIFY(dialogs.requests.isEmpty());
  }

  // The form's OK with a changed value draws again, also with the pane
  // hidden, which then shows; a request while a drawing runs is drawn after
  // it, by one spinner, and only its pages are shown.
  void acceptedSettingsDrawAgain() {
    auto window = shown(3);
    QVERIFY(window);
    window->on_plot(false);
    QSignalSpy done(window.get(), &Workspace::graphs_done);
    QSignalSpy started(window.get(), &Workspace::disable_plot);
    emit window->mPlotSettings->needs_Render();
    emit window->mPlotSettings->needs_Render();
    QVERIFY(window->mPlotSpinner);
    QVERIFY(done.wait(testing_support::kHangMs));
    QVERIFY(window->ui->actionPlot->isChecked());
    QTest::qWait(200);
    QCOMPARE(started.size(), 2);
    QCOMPARE(done.size(), 1);
    QCOMPARE(window->findChildren<WaitingSpinnerWidget*>().size(), 0);
    QCOMPARE(window->findChildren<GraphingEngine*>().size(), 0);
  }

  // The pop-out keeps its own pages when a new run removes the folder.
  void popOutKeepsItsPagesAfterANewRun() {
    auto window = shown();
    QVERIFY(window);
    window->on_tb_right_clicked();
    window->on_tb_right_clicked();
    window->on_tb_popout_clicked();
    QPointer<GraphViewer> viewer = window->findChild<GraphViewer*>();
    QVERIFY(viewer);
    QVERIFY(viewer->isWindow() && viewer->isVisible());
    QCOMPARE(viewer->windowTitle(), QString("Parameter 3 of 10"));
    QCOMPARE(viewer->imageWidth, 640);
    QCOMPARE(viewer->imageHeight, 320);
    const QString before = window->mTempDir->path();

    QVERIFY(window->on_open(script("again.imp", "fake out ran\n")));
    QSignalSpy finished(window.get(), &Workspace::process_finished);
    window->on_run();
    QVERIFY(finished.wait(testing_support::kHangMs));
    QVERIFY(!QFileInfo::exists(before));
    QVERIFY(viewer);
    const QString target = mFolder.filePath("kept.svg");
    QFile::remove(target);
    dialogs::Script dialogs;
    dialogs.answers << dialogs::Answer::chosen(target);
    viewer->on_pb_save_clicked();
    QCOMPARE(dialogs.requests.size(), 1);
    QVERIFY(head(target, 5) == "<?xml");
  }
};

QTEST_MAIN(WorkspacePlotsTest)
#include "workspace_plots_test.moc"
