#ifndef VELTO_STUDIO_PLOTS_SVG_RENDER_HPP
#define VELTO_STUDIO_PLOTS_SVG_RENDER_HPP

#include <QDir>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QGraphicsScene;
class QSvgRenderer;
class QTemporaryDir;

/// The plot pages of one drawing: the "plot" + N + ".svg" files in a folder,
/// in order of N. Shows one page at a time as a scene and saves the current
/// page as SVG, PNG, JPG or PDF, or every page into one PDF. With copying it
/// works on private copies, which it removes when it is destroyed.
class SvgRender : public QObject {
  Q_OBJECT

 public:
  SvgRender(QObject* parent, const QString& folder, bool copy);
  ~SvgRender() override;

  /// Loads the page at `index` (from 0); an index outside the list changes nothing.
  void loadPage(int index);
  QGraphicsScene* nextPage();
  QGraphicsScene* previousPage();
  QGraphicsScene* goToPage(int index);
  bool hasNextPage() const;
  bool hasPreviousPage() const;
  /// None before a page was loaded.
  QGraphicsScene* currentScene() const { return scene; }

  /// Each save reports whether the file was written, and warns once when not.
  bool saveSvg(const QString& path);
  bool saveImage(const QString& path, int width, int height);
  bool savePdf(const QString& path);
  /// Writes the pages on a thread of its own and handles events meanwhile;
  /// returns once the file is complete.
  bool saveAllPdf(const QString& path);
  /// Saves the current page in the format its suffix names, in any case:
  /// "pdf", "svg", else an image of width x height pixels.
  bool save(const QString& path, int width, int height);

  int mCurrentPage = 0;
  QStringList mFiles;

 signals:
  /// Progress of `saveAllPdf`: "3 of 12".
  void on_imageSave(const QString& data);

 private:
  bool written(bool ok, const QString& path);

  QSvgRenderer* renderer;
  QDir folder;
  QGraphicsScene* scene = nullptr;
  std::unique_ptr<QTemporaryDir> ownFolder;
};

#endif
