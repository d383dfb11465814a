#include "plots/svg_render.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsSvgItem>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <thread>

#include "files/c_error.hpp"

namespace {

/// N of "plot" + N + ".svg"; -1 for any other name.
long long pageNumber(const QString& name) {
  static const QRegularExpression numbered(QStringLiteral(R"(^plot(\d+)\.svg$)"));
  const auto m = numbered.match(name);
  if (!m.hasMatch()) return -1;
  bool ok = false;
  const long long n = m.captured(1).toLongLong(&ok);
  return ok ? n : -1;
}

/// Pages run in order of their number: written times may tie, and name order
/// puts plot10 before plot2. Other names follow in name order.
QStringList pageOrder(QStringList names) {
  std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const long long na = pageNumber(a), nb = pageNumber(b);
    if ((na < 0) != (nb < 0)) return nb < 0;
    return na != nb ? na < nb : a < b;
  });
  return names;
}

void preparePrinter(QPrinter& printer, const QString& path, const QRectF& page) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  printer.setFullPage(true);
  printer.setPageSize(QPageSize(page.size(), QPageSize::Point, QString(), QPageSize::FuzzyMatch));
  printer.setPageMargins(QMarginsF(0, 0, 0, 0));
}

/// Writes the pages `pagePaths` into one PDF of pages the size of
/// `pageRect`, each drawn from the top left corner and scaled to fit in
/// proportion, as a page's scene draws itself; reports "k of n" before page
/// k. Touches no widget, so it runs off the GUI thread.
bool writeAllPages(const QStringList& pagePaths, const QRectF& pageRect, const QString& path,
                   const std::function<void(const QString&)>& progress) {
  // The PDF writer needs no print system; it writes at the resolution and
  // with the zero margins of the printer of a one-page save.
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(pageRect.size(), QPageSize::Point, QString(), QPageSize::FuzzyMatch));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter;
  if (!painter.begin(&writer)) return false;
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF target(0, 0, writer.width(), writer.height());
  QSvgRenderer page;
  const int count = static_cast<int>(pagePaths.size());
  for (int i = 0; i < count; ++i) {
    progress(QString::number(i + 1) + " of " + QString::number(count));
    page.load(pagePaths[i]);
    const QRectF source(QPointF(0, 0), page.defaultSize());
    if (!source.isEmpty()) {
      const qreal scale = std::min(target.width() / source.width(), target.height() / source.height());
      painter.save();
      painter.setClipRect(target, Qt::IntersectClip);
      painter.scale(scale, scale);
      page.render(&painter, source);
      painter.restore();
    }
    if (i + 1 < count) writer.newPage();
  }
  return painter.end();
}

}  // namespace

SvgRender::SvgRender(QObject* parent, const QString& folderPath, bool copy)
    : QObject(parent), folder(folderPath) {
  const QStringList svg{QStringLiteral("*.svg")};
  if (copy) {
    ownFolder = std::make_unique<QTemporaryDir>();
    const QDir source(folderPath);
    for (const QString& name : source.entryList(svg, QDir::Files))
      QFile::copy(source.filePath(name), QDir(ownFolder->path()).filePath(name));
    folder = QDir(ownFolder->path());
  }
  mFiles = pageOrder(folder.entryList(svg, QDir::Files));
  renderer = new QSvgRenderer(this);
  loadPage(0);
}

SvgRender::~SvgRender() = default;

void SvgRender::loadPage(int index) {
  if (index < 0 || index >= mFiles.size()) return;
  renderer->load(folder.filePath(mFiles[index]));
  scene = new QGraphicsScene(this);
  auto* item = new QGraphicsSvgItem();
  item->setSharedRenderer(renderer);
  scene->addItem(item);
  mCurrentPage = index;
}

QGraphicsScene* SvgRender::nextPage() {
  loadPage(mCurrentPage + 1);
  return scene;
}

QGraphicsScene* SvgRender::previousPage() {
  loadPage(mCurrentPage - 1);
  return scene;
}

QGraphicsScene* SvgRender::goToPage(int index) {
  loadPage(index);
  return scene;
}

bool SvgRender::hasNextPage() const { return mCurrentPage < mFiles.size() - 1; }

bool SvgRender::hasPreviousPage() const { return mCurrentPage != 0; }

bool SvgRender::written(bool ok, const QString& path) {
  if (ok && QFileInfo(path).isFile()) return true;
  CError::warning(tr("Unable to save the plot\n") + path);
  return false;
}

bool SvgRender::saveSvg(const QString& path) {
  if (mFiles.isEmpty()) return written(false, path);
  // The save dialog has asked the user to confirm replacing the target.
  if (QFileInfo::exists(path)) QFile::remove(path);
  return written(QFile::copy(folder.filePath(mFiles[mCurrentPage]), path), path);
}

bool SvgRender::saveImage(const QString& path, int width, int height) {
  if (mFiles.isEmpty()) return written(false, path);
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer->render(&painter);
  painter.end();
  return written(image.save(path), path);
}

bool SvgRender::savePdf(const QString& path) {
  if (!scene) return written(false, path);
  QPrinter printer(QPrinter::HighResolution);
  preparePrinter(printer, path, scene->sceneRect());
  QPainter painter;
  if (!painter.begin(&printer)) return written(false, path);
  painter.setRenderHint(QPainter::Antialiasing);
  scene->render(&painter, QRectF(), QRectF(), Qt::KeepAspectRatio);
  return written(painter.end(), path);
}

bool SvgRender::saveAllPdf(const QString& path) {
  if (!scene) return written(false, path);
  QStringList pagePaths;
  for (const QString& name : mFiles) pagePaths << folder.filePath(name);
  const QRectF pageRect = scene->sceneRect();
  // Drawing a page of long chains into the PDF and compressing it takes tens
  // of milliseconds, so the pages are written on a thread of their own while
  // this one keeps handling events; the progress comes back queued.
  QEventLoop wait;
  bool ok = false;
  std::thread writer([&] {
    ok = writeAllPages(pagePaths, pageRect, path, [this](const QString& progress) {
      QMetaObject::invokeMethod(this, [this, progress] { emit on_imageSave(progress); },
                                Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
  });
  wait.exec();
  writer.join();
  // Handlers queued by the last page's progress still run during the save.
  QCoreApplication::processEvents();
  return written(ok, path);
}

bool SvgRender::save(const QString& path, int width, int height) {
  const QString suffix = QFileInfo(path).suffix();
  if (suffix.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) return savePdf(path);
  if (suffix.compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0) return saveSvg(path);
  return saveImage(path, width, height);
}
