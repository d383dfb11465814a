// On a real X server: the plot settings form, the pop-out viewer with its
// OpenGL viewport and its arrows drawn (in the light and in the dark style)
// and the save-all wait window, as screenshots in build/screenshots.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "plot_pages_fixture.hpp"
#include "plots/graph_viewer.hpp"
#include "plots/plot_settings.hpp"
#include "plots/save_all_wait.hpp"
#include "plots/svg_render.hpp"
#include "settings/c_settings.hpp"
#include "support/drawn_buttons.hpp"
#include "support/hang_limit.hpp"
#include "support/screenshot.hpp"

// The pop-out and save-all tests share one set of pages, drawn once before the first test; both
// only read from that folder.
class PlotsXvfbTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    emit gCSettings.do_apply();
    testing_support::useStyle(false);
    // The count is tied to saveAllWaitWindow, which waits for the progress text "3 of 4".
    QVERIFY(plot_pages_fixture::drawPages(mPages.path(), 4));
  }

  void settingsForm() {
    PlotSettings settings;
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings, testing_support::kHangMs));
    const QString fault = testing_support::screenshot(settings, "plot-settings");
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }

  // The row names double as the names of the screenshots.
  void popOutWithItsOpenGlViewport_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("plot-popout-light") << false;
    QTest::newRow("plot-popout-dark") << true;
  }
  void popOutWithItsOpenGlViewport() {
    QFETCH(bool, dark);
    // With OpenGL switched off in the store the pictures would not show the viewport this test is
    // about.
    QVERIFY(gCSettings.plotSetting("openGl").toBool());
    testing_support::useStyle(dark);
    GraphViewer viewer(nullptr, mPages.path(), 1);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer, testing_support::kHangMs));
    // An exposed window may not have painted its contents yet, so the event loop gets a little
    // time before the picture.
    QTest::qWait(200);
    const QString fault = testing_support::screenshot(viewer, QTest::currentDataTag());
    // Restored before the check, because QVERIFY2 returns on failure and would leave the dark
    // style to the tests that follow.
    testing_support::useStyle(false);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    const QStringList buttons = testing_support::undrawnButtons(viewer);
    QVERIFY2(buttons.isEmpty(), qPrintable(buttons.join("; ")));
  }

  // The wait window exists only while the pages are being saved, so its picture is taken from a
  // slot that runs during the save.
  void saveAllWaitWindow() {
    QWidget window;
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, testing_support::kHangMs));
    SvgRender pages(nullptr, mPages.path(), false);
    // Stays in place if the slot never gets as far as the screenshot, so a wait window that does
    // not appear fails the test.
    QString fault = "never shown";
    // Queued, so the slot runs from the event loop and not inside the emit. The third of four
    // pages is late enough for the window to be up and early enough for the save to be still going
    // on.
    connect(
        &pages, &SvgRender::on_imageSave, &pages,
        [&](const QString& progress) {
          auto* wait = window.findChild<SaveAllWait*>();
          if (progress != "3 of 4" || !wait) return;
          if (!QTest::qWaitForWindowExposed(wait, testing_support::kHangMs)) return;
          QTest::qWait(100);
          fault = testing_support::screenshot(*wait, "plot-save-all-wait");
        },
        Qt::QueuedConnection);
    QTemporaryDir target;
    // Has to process events while it saves; otherwise the queued slot would not run before the
    // fault is checked.
    QVERIFY(saveAllPagesWaiting(&window, pages, target.filePath("all.pdf")));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }

 private:
  QTemporaryDir mPages;
};

QTEST_MAIN(PlotsXvfbTest)
#include "plots_xvfb_test.moc"
