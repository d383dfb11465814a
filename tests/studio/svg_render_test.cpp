// Plot pages drawn by the real plotting program: their order, paging, the
// saves of one page and of all pages, and the pop-out's private copies.
#include "plots/svg_render.hpp"

#include <QDateTime>
#include <QFile>
#include <QGraphicsScene>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "platform/dialogs.hpp"
#include "plots/graphing_engine.hpp"
#include "plots/plot_settings.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"

using namespace settings_fixture;

namespace {

constexpr int kPages = 12;

/// The page count pdfinfo reads from a PDF; -1 when it cannot.
int pdfPages(const QString& path) {
  QProcess pdfinfo;
  pdfinfo.start(QStringLiteral("pdfinfo"), {path});
  if (!pdfinfo.waitForFinished(20000) || pdfinfo.exitCode() != 0) return -1;
  const QString info = QString::fromUtf8(pdfinfo.readAllStandardOutput());
  const auto m = QRegularExpression(QStringLiteral(R"(Pages:\s+(\d+))")).match(info);
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QStringList plotNames(int count) {
  QStringList names;
  for (int n = 1; n <= count; ++n) names << "plot" + QString::number(n) + ".svg";
  return names;
}

}  // namespace

class SvgRenderTest : public QObject {
  Q_OBJECT

 private slots:
  // Twelve pages drawn once, their written times all alike.
  void initTestCase() {
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    clearStore();
    QVERIFY(mPages.isValid());
    QByteArray labels = "\"latent\" \"latent\" \"latent\" 0\n";
    QByteArray chain;
    for (int n = kPages; n >= 1; --n)
      labels += "\"y\" \"Beta\" \"x" + QByteArray::number(n) + "\" " + QByteArray::number(n) + "\n";
    for (int r = 1; r <= 30; ++r) {
      chain += QByteArray::number(r);
      for (int n = 1; n <= kPages; ++n) chain += "," + QByteArray::number((r * n) % 11);
      chain += "\n";
    }
    QVERIFY(writeFile(mPages.filePath("labels.dat"), labels));
    QVERIFY(writeFile(mPages.filePath("burn1.csv"), chain));
    PlotSettings settings;
    GraphingEngine engine(nullptr, mPages.path());
    QSignalSpy done(&engine, &GraphingEngine::did_finish);
    QVERIFY(engine.createGraphs("burn", &settings));
    QVERIFY(done.wait(30000));
    const QDateTime tie = QDateTime::currentDateTime().addSecs(-60);
    for (const QString& name : plotNames(kPages)) {
      QFile page(mPages.filePath(name));
      QVERIFY(page.open(QIODevice::ReadWrite));
      QVERIFY(page.setFileTime(tie, QFileDevice::FileModificationTime));
    }
  }

  void pagesRunInOrderOfTheirNumber() {
    SvgRender pages(nullptr, mPages.path(), false);
    QCOMPARE(pages.mFiles, plotNames(kPages));
    QVERIFY(pages.currentScene());
    QCOMPARE(pages.mCurrentPage, 0);
    QVERIFY(!pages.hasPreviousPage());
    for (int i = 1; i < kPages; ++i) {
      QVERIFY(pages.hasNextPage());
      QGraphicsScene* scene = pages.nextPage();
      QCOMPARE(scene, pages.currentScene());
      QCOMPARE(pages.mCurrentPage, i);
    }
    QVERIFY(!pages.hasNextPage());
    QVERIFY(pages.hasPreviousPage());
    QGraphicsScene* last = pages.currentScene();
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
    QVERIFY(writeFile(target.filePath("old.svg"), "old"));
    SvgRender pages(nullptr, mPages.path(), false);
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
    pages.goToPage(4);
    QGraphicsScene* shown = pages.currentScene();
    QSignalSpy progress(&pages, &SvgRender::on_imageSave);
    dialogs::Script script;
    QVERIFY(pages.saveAllPdf(path));
    QVERIFY(script.requests.isEmpty());
    QCOMPARE(progress.size(), kPages);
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
    QVERIFY(source.remove());
    QCOMPARE(copy->mFiles, plotNames(3));
    copy->goToPage(2);
    QTemporaryDir target;
    dialogs::Script script;
    QVERIFY(copy->saveSvg(target.filePath("kept.svg")));
    // Destroying the copy removes its folder.
    const QStringList before = QDir(QDir::tempPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    copy.reset();
    const QStringList after = QDir(QDir::tempPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(after.size(), before.size() - 1);
  }

 private:
  QTemporaryDir mPages;
};

QTEST_MAIN(SvgRenderTest)
#include "svg_render_test.moc"
