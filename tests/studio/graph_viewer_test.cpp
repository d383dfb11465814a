// The pop-out plot viewer over real pages: its title and arrows, typed page
// numbers, the saves it offers, and its private copies.
#include "plots/graph_viewer.hpp"

#include <QFile>
#include <QGraphicsView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/dialogs.hpp"
#include "plot_pages_fixture.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "support/hang_limit.hpp"

using namespace settings_fixture;
using namespace plot_pages_fixture;

namespace {

// Two digits on purpose: typing "12" passes through the valid page 1, and 13 is the first number
// past the end.
constexpr int kPages = 12;

// dType picks the file type the save dialog offers first: 0 gives pdf, 1 png and 3 svg. The width
// and height are the size the viewer is expected to take over.
QVariantMap plotDefaults(int dType) {
  return {{"openGl", false}, {"autoPlot", true}, {"bIter", 1},     {"eIter", -1},
          {"nchain", -1},    {"width", 640},     {"height", 320},  {"dType", dType}};
}

// Looks the button up by its object name and gives null for an unknown one; callers use the result
// at once, so the names here must match those in the viewer.
QPushButton* button(GraphViewer& viewer, const char* name) {
  return viewer.findChild<QPushButton*>(name);
}

}  // namespace

// The twelve pages are drawn once and serve most tests as the source folder; tests that need other
// pages use folders of their own. The viewer takes a page index counted from zero, while its
// titles count from one.
class GraphViewerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    clearStore();
    gCSettings.setPlotSettings(plotDefaults(0));
    QVERIFY(drawPages(mPages.path(), kPages));
  }
  // Puts the default type back before each row, because the save test stores another one.
  void init() { gCSettings.setPlotSettings(plotDefaults(0)); }

  void opensOnTheGivenPageSizedToIt() {
    // Index 2 is the third page, with neighbours on both sides, so both arrows are enabled.
    GraphViewer viewer(nullptr, mPages.path(), 2);
    QCOMPARE(viewer.windowTitle(), QStringLiteral("Parameter 3 of 12"));
    QVERIFY(button(viewer, "pb_left")->isEnabled());
    QVERIFY(button(viewer, "pb_right")->isEnabled());
    QVERIFY(viewer.findChild<QGraphicsView*>()->scene());
    QCOMPARE(viewer.width(), 640 + 10);
    QCOMPARE(viewer.imageWidth, 640);
    QCOMPARE(viewer.imageHeight, 320);
  }

  void arrowsMoveAndEmptyThePageField() {
    // Index 10 is page 11 of 12, so one step to the right reaches the last page and has to disable
    // the right arrow.
    GraphViewer viewer(nullptr, mPages.path(), kPages - 2);
    auto* page = viewer.findChild<QLineEdit*>("le_page");
    // Not a page number, so the viewer stays where it is; the text is there to show that the arrow
    // clears the field.
    page->setText("x");
    QTest::mouseClick(button(viewer, "pb_right"), Qt::LeftButton);
    QCOMPARE(viewer.windowTitle(), QStringLiteral("Parameter 12 of 12"));
    QVERIFY(page->text().isEmpty());
    QVERIFY(!button(viewer, "pb_right")->isEnabled());
    QVERIFY(button(viewer, "pb_left")->isEnabled());
    QTest::mouseClick(button(viewer, "pb_left"), Qt::LeftButton);
    QCOMPARE(viewer.windowTitle(), QStringLiteral("Parameter 11 of 12"));
  }

  void typedPageNumbers_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("title");
    // The viewer follows each key: "1" already shows page 1 and "12" then page 12.
    QTest::newRow("12 passes through 1") << "12" << "Parameter 12 of 12";
    QTest::newRow("1") << "1" << "Parameter 1 of 12";
    QTest::newRow("0") << "0" << "Parameter 5 of 12";
    // The "1" moves to page 1; "13" is past the last page and is ignored, so the viewer stays on 1
    // and does not go back to page 5, where it opened.
    QTest::newRow("13 stays on 1") << "13" << "Parameter 1 of 12";
    QTest::newRow("letters") << "ab" << "Parameter 5 of 12";
    QTest::newRow("negative") << "-2" << "Parameter 5 of 12";
  }
  void typedPageNumbers() {
    QFETCH(QString, typed);
    QFETCH(QString, title);
    GraphViewer viewer(nullptr, mPages.path(), 4);
    QStringList titles;
    // Connected after the viewer was built, so the opening title is not in the list: it holds just
    // the changes caused by typing.
    connect(&viewer, &QWidget::windowTitleChanged, &viewer, [&](const QString& t) { titles << t; });
    auto* page = viewer.findChild<QLineEdit*>("le_page");
    page->setFocus();
    QTest::keyClicks(page, typed);
    QCOMPARE(viewer.windowTitle(), title);
    // Typed text stays in the field even when it was refused; the arrows are what empties it.
    QCOMPARE(page->text(), typed);
    if (typed == "12") QCOMPARE(titles, (QStringList{"Parameter 1 of 12", "Parameter 12 of 12"}));
    QCOMPARE(button(viewer, "pb_right")->isEnabled(), title != "Parameter 12 of 12");
  }

  void saveOffersThePreferredTypeAndWritesBySuffixInAnyCase_data() {
    QTest::addColumn<int>("dType");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("starts");
    // The preferred type moves to the front and the others keep the order pdf, png, jpg, svg. The
    // answer "p.PDF" shows that the suffix picks the format whatever its case.
    QTest::newRow("pdf first, PDF in capitals")
        << 0 << "Images ( *.pdf *.png *.jpg *.svg)" << "p.PDF" << QByteArray("%PDF");
    QTest::newRow("png first") << 1 << "Images ( *.png *.pdf *.jpg *.svg)" << "p.png"
                               << QByteArray("\x89PNG");
    QTest::newRow("svg first") << 3 << "Images ( *.svg *.pdf *.png *.jpg)" << "p.svg"
                               << QByteArray("<?xml");
  }
  void saveOffersThePreferredTypeAndWritesBySuffixInAnyCase() {
    QFETCH(int, dType);
    QFETCH(QString, filter);
    QFETCH(QString, answer);
    QFETCH(QByteArray, starts);
    gCSettings.setPlotSettings(plotDefaults(dType));
    QTemporaryDir target;
    GraphViewer viewer(nullptr, mPages.path(), 6);
    dialogs::Script script;
    // The answer has to be there before the click, as the dialog is asked for while the click is
    // handled.
    script.answers = {dialogs::Answer::chosen(target.filePath(answer))};
    QTest::mouseClick(button(viewer, "pb_save"), Qt::LeftButton);
    QCOMPARE(script.requests.size(), 1);
    QCOMPARE(script.requests[0].title, QStringLiteral("Save Plot"));
    QCOMPARE(script.requests[0].filter, filter);
    // "Images ( *" is 10 characters long, so the four from position 10 are the first suffix with
    // its dot, such as ".pdf".
    const QString type = filter.mid(10, 4);
    // Index 6 is page 7, hence the suggested name "plot7".
    QCOMPARE(script.requests[0].path, gCSettings.lastSaveFolder() + "/plot7" + type);
    QFile file(target.filePath(answer));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Looks at the first bytes and not at the name, so a file of the wrong format under the right
    // suffix would fail.
    QVERIFY(file.readAll().startsWith(starts));
  }

  void saveAllWritesOnePdfWhateverTheName() {
    QTemporaryDir target;
    GraphViewer viewer(nullptr, mPages.path(), 0);
    dialogs::Script script;
    script.answers = {dialogs::Answer::chosen(target.filePath("all.plots"))};
    QTest::mouseClick(button(viewer, "pb_saveAll_plot"), Qt::LeftButton);
    QCOMPARE(script.requests.size(), 1);
    QCOMPARE(script.requests[0].filter, QStringLiteral("Images ( *.pdf)"));
    QCOMPARE(script.requests[0].path, gCSettings.lastSaveFolder() + "/plots.pdf");
    QFile file(target.filePath("all.plots"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("%PDF"));
    // The window has to be usable again once the pages are written.
    QVERIFY(viewer.isEnabled());
  }

  void keepsItsPagesAndGoesWithThemWhenClosed() {
    // Held by pointer so that the folder can be deleted while the viewer is still open.
    auto source = std::make_unique<QTemporaryDir>();
    for (const QString& name : plotNames(3))
      QVERIFY(QFile::copy(mPages.filePath(name), source->filePath(name)));
    // The viewer deletes itself when closed; the QPointer then turns null, which is what the wait
    // below looks for.
    QPointer<GraphViewer> viewer = new GraphViewer(nullptr, source->path(), 1);
    viewer->show();
    source.reset();
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Parameter 2 of 3"));
    QTest::mouseClick(button(*viewer, "pb_right"), Qt::LeftButton);
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Parameter 3 of 3"));
    QTemporaryDir target;
    dialogs::Script script;
    script.answers = {dialogs::Answer::chosen(target.filePath("kept.svg"))};
    QTest::mouseClick(button(*viewer, "pb_save"), Qt::LeftButton);
    QVERIFY(QFile::exists(target.filePath("kept.svg")));
    const auto folders = [] { return QDir::temp().entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
    // Counted after `target` was made, so the one folder that goes missing by the end is the
    // viewer's own. No other temporary folder may come or go in between, or the difference of 1 is
    // off.
    const auto before = folders();
    viewer->close();
    // Keeps the event loop running while it waits, so a deletion left to the event loop can take
    // place.
    QTRY_VERIFY_WITH_TIMEOUT(viewer.isNull(), testing_support::kHangMs);
    QCOMPARE(folders(), before - 1);
  }

  void withoutPagesItOffersNoSaving() {
    QTemporaryDir none;
    GraphViewer viewer(nullptr, none.path(), 0);
    QVERIFY(!button(viewer, "pb_save")->isEnabled());
    QVERIFY(!button(viewer, "pb_saveAll_plot")->isEnabled());
    QVERIFY(!button(viewer, "pb_left")->isEnabled());
    QVERIFY(!button(viewer, "pb_right")->isEnabled());
  }

 private:
  // Belongs to the test object, so the pages outlast the viewers made by the single tests.
  QTemporaryDir mPages;
};

QTEST_MAIN(GraphViewerTest)
#include "graph_viewer_test.moc"
