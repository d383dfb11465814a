// Plot pages drawn by the real plotting program: their order, paging, the
// saves of one page and of all pages, and the pop-out's private copies.
#include "plots/svg_render.hpp"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QGraphicsScene>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "platform/dialogs.hpp"
#include "platform/waiting_spinner_widget.hpp"
#include "plot_pages_fixture.hpp"
#include "plots/save_all_wait.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "support/hang_limit.hpp"

using namespace settings_fixture;
using namespace plot_pages_fixture;

namespace {

// Enough pages for two-digit numbers: sorted as plain text, plot10.svg would come before
// plot2.svg. The progress texts expected below spell out the 12, so they change with it.
constexpr int kPages = 12;

/// The page count pdfinfo reads from a PDF; -1 when it cannot.
int pdfPages(const QString& path) {
  QProcess pdfinfo;
  pdfinfo.start(QStringLiteral("pdfinfo"), {path});
  // waitForFinished is also false when the program could not be started, so a missing pdfinfo
  // gives -1 and fails the caller's comparison.
  if (!pdfinfo.waitForFinished(testing_support::kHangMs) || pdfinfo.exitCode() != 0) return -1;
  const QString info = QString::fromUtf8(pdfinfo.readAllStandardOutput());
  const auto m = QRegularExpression(QStringLiteral(R"(Pages:\s+(\d+))")).match(info);
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

}  // namespace

// The pages are drawn once into mPages, and the tests only read from there. A test that needs
// another set of pages, or removes its source, copies files into a folder of its own.
class SvgRenderTest : public QObject {
  Q_OBJECT

 private slots:
  // Twelve pages drawn once, their written times all alike.
  void initTestCase() {
    // Must come before clearStore: a failed QVERIFY2 returns here, so settings outside the private
    // store are not wiped.
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    clearStore();
    QVERIFY(mPages.isValid());
    QVERIFY(drawPages(mPages.path(), kPages));
  }

  void pagesRunInOrderOfTheirNumber() {
    SvgRender pages(nullptr, mPages.path(), false);
    QCOMPARE(pages.mFiles, plotNames(kPages));
    QVERIFY(pages.currentScene());
    QCOMPARE(pages.mCurrentPage, 0);
    QVERIFY(!pages.hasPreviousPage());
    // Page 0 is current after construction, so eleven steps reach index 11. Each step returns the
    // scene that is then current.
    for (int i = 1; i < kPages; ++i) {
      QVERIFY(pages.hasNextPage());
      QGraphicsScene* scene = pages.nextPage();
      QCOMPARE(scene, pages.currentScene());
      QCOMPARE(pages.mCurrentPage, i);
    }
    QVERIFY(!pages.hasNextPage());
    QVERIFY(pages.hasPreviousPage());
    QGraphicsScene* last = pages.currentScene();
    // Indices end at 11, so 12 is one past the last page and -1 one before the first. Both
    // requests leave the current page as it is.
    QCOMPARE(pages.goToPage(kPages), last);
    pages.loadPage(-1);
    QCOMPARE(pages.mCurrentPage, kPages - 1);
    pages.previousPage();
    QCOMPARE(pages.mCurrentPage, kPages - 2);
    QVERIFY(!pages.currentScene()->itemsBoundingRect().isEmpty());
  }

  void onePageOrNoneOffersNoPaging() {
    QTemporaryDir one;
    QVERIFY(QFile::copy(mPages.filePath("plot3.svg"), one.filePath("plot3.svg")));
    SvgRender single(nullptr, one.path(), false);
    QVERIFY(!single.hasNextPage());
    QVERIFY(!single.hasPreviousPage());

    QTemporaryDir none;
    SvgRender empty(nullptr, none.path(), false);
    QVERIFY(!empty.currentScene());
    QVERIFY(!empty.hasNextPage());
    QVERIFY(!empty.hasPreviousPage());
    QVERIFY(!empty.nextPage());
    // In place before the save, so that a warning box would be taken by the script rather than
    // wait for a user.
    dialogs::Script script;
    QVERIFY(!empty.saveAllPdf(none.filePath("all.pdf")));
    QVERIFY(!QFile::exists(none.filePath("all.pdf")));
  }

  void save_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");  // what was written: svg, pdf, or an image format
    QTest::newRow("pdf") << "p.pdf" << "pdf";
    QTest::newRow("PDF in capitals") << "p.PDF" << "pdf";
    QTest::newRow("png") << "p.png" << "png";
    QTest::newRow("jpg") << "p.jpg" << "jpeg";
    QTest::newRow("svg replacing a file") << "old.svg" << "svg";
    QTest::newRow("SVG in capitals") << "p.SVG" << "svg";
  }
  void save() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QTemporaryDir target;
    const QString path = target.filePath(name);
    // Written in every row, but only the row named old.svg saves over it. There the old content
    // must be gone.
    QVERIFY(writeFile(target.filePath("old.svg"), "old"));
    SvgRender pages(nullptr, mPages.path(), false);
    // Index 2 is plot3.svg, the file an SVG save must match byte for byte.
    pages.goToPage(2);
    dialogs::Script script;
    QVERIFY(pages.save(path, 900, 400));
    QVERIFY(script.requests.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    if (kind == "svg") {
      QFile page(mPages.filePath("plot3.svg"));
      QVERIFY(page.open(QIODevice::ReadOnly));
      QCOMPARE(content, page.readAll());
    } else if (kind == "pdf") {
      QVERIFY(content.startsWith("%PDF"));
      QCOMPARE(pdfPages(path), 1);
    } else {
      // The format is read back from the written file, where p.jpg counts as "jpeg". The 900 by
      // 400 passed to save is the pixel size of the image.
      QCOMPARE(QImageReader(path).format(), kind.toUtf8());
      QCOMPARE(QImage(path).size(), QSize(900, 400));
    }
  }

  void aSaveThatWritesNothingWarnsOnce_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("pdf") << "p.pdf";
    QTest::newRow("png") << "p.png";
    QTest::newRow("svg") << "p.svg";
    QTest::newRow("an unknown image type") << "p.xyz";
  }
  void aSaveThatWritesNothingWarnsOnce() {
    QFETCH(QString, name);
    QTemporaryDir target;
    // A folder that does not exist stands for one that cannot be written,
    // also where the tests run with every permission.
    const QString folder = target.filePath("missing");
    // p.xyz goes into the folder that exists, which leaves its unknown type as the only cause of
    // failure. The other names have a usable type and fail for the missing folder.
    const QString path = name == "p.xyz" ? target.filePath(name) : folder + "/" + name;
    SvgRender pages(nullptr, mPages.path(), false);
    dialogs::Script script;
    QVERIFY(!pages.save(path, 900, 400));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(script.requests.size(), 1);
    QCOMPARE(script.requests[0].icon, QMessageBox::Warning);
    QCOMPARE(script.requests[0].text, "Unable to save the plot\n" + path);
  }

  void saveAllWritesEveryPageInOrderWithProgress() {
    QTemporaryDir target;
    const QString path = target.filePath("plots.pdf");
    SvgRender pages(nullptr, mPages.path(), false);
    // Neither the first page nor the last, so a save that left its own position behind would show
    // in the comparisons at the end.
    pages.goToPage(4);
    QGraphicsScene* shown = pages.currentScene();
    QSignalSpy progress(&pages, &SvgRender::on_imageSave);
    dialogs::Script script;
    QVERIFY(pages.saveAllPdf(path));
    QVERIFY(script.requests.isEmpty());
    QCOMPARE(progress.size(), kPages);
    // The text counts from 1: i = 0 expects "1 of 12" and i = 11 expects "12 of 12".
    for (int i = 0; i < kPages; ++i)
      QCOMPARE(progress[i].at(0).toString(), QString::number(i + 1) + " of 12");
    QCOMPARE(pdfPages(path), kPages);
    QCOMPARE(pages.currentScene(), shown);
    QCOMPARE(pages.mCurrentPage, 4);
  }

  void aPopOutCopyKeepsItsPagesAndRemovesThem() {
    QTemporaryDir source;
    for (const QString& name : plotNames(3))
      QVERIFY(QFile::copy(mPages.filePath(name), source.filePath(name)));
    auto copy = std::make_unique<SvgRender>(nullptr, source.path(), true);
    // From here on the original files are gone, so the page shown and the SVG saved below can come
    // only from the private copy.
    QVERIFY(source.remove());
    QCOMPARE(copy->mFiles, plotNames(3));
    copy->goToPage(2);
    QTemporaryDir target;
    dialogs::Script script;
    QVERIFY(copy->saveSvg(target.filePath("kept.svg")));
    // Destroying the copy removes its folder.
    const QStringList before = QDir(QDir::tempPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    copy.reset();
    // The two listings enclose nothing but the reset. The target folder is in both and the source
    // folder in neither, so the difference of one is the copy's folder.
    const QStringList after = QDir(QDir::tempPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(after.size(), before.size() - 1);
  }

  void theWaitWindowShowsTheProgressAndDisablesItsWindowMeanwhile() {
    QWidget window;
    window.show();
    QTemporaryDir target;
    SvgRender pages(nullptr, mPages.path(), false);
    QStringList shown;
    // Queued: runs while the save lets events through, after the wait window's own handler.
    connect(
        &pages, &SvgRender::on_imageSave, &pages,
        [&] {
          // Looked up at each signal because the wait window does not exist yet when this is
          // connected.
          auto* wait = window.findChild<SaveAllWait*>();
          auto* count = window.findChild<QLabel*>("lb_count");
          // A text is noted only when all the conditions hold at once. One that fails for a single
          // page leaves fewer than twelve entries.
          if (wait && count && wait->isVisible() && !window.isEnabled() && wait->spinner()->isSpinning())
            shown << count->text();
        },
        Qt::QueuedConnection);
    QVERIFY(saveAllPagesWaiting(&window, pages, target.filePath("all.pdf")));
    QCOMPARE(shown.size(), kPages);
    QCOMPARE(shown.first(), QStringLiteral("1 of 12"));
    QCOMPARE(shown.last(), QStringLiteral("12 of 12"));
    QVERIFY(window.isEnabled());
    QVERIFY(!window.findChild<SaveAllWait*>());
  }

  void theWaitSpinnerIsWhiteOnADarkPalette() {
    // The palette belongs to the whole application. It is put back before the comparisons, since a
    // failed one returns and would leave the dark palette to later code.
    const QPalette before = QApplication::palette();
    const QColor kitDefault = WaitingSpinnerWidget().color();
    QApplication::setPalette(QPalette(QColor("#f0f0f0")));
    const QColor onLight = SaveAllWait().spinner()->color();
    QApplication::setPalette(QPalette(QColor("#202020")));
    const QColor onDark = SaveAllWait().spinner()->color();
    QApplication::setPalette(before);
    QCOMPARE(onLight, kitDefault);
    QCOMPARE(onDark, QColor("white"));
  }

 private:
  // Index i is the file plot<i+1>.svg. The folder is removed together with the test object.
  QTemporaryDir mPages;
};

QTEST_MAIN(SvgRenderTest)
#include "svg_render_test.moc"
