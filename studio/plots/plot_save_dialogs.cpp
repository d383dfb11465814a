#include "plots/plot_save_dialogs.hpp"

#include <QCoreApplication>
#include <QFileInfo>

#include "platform/dialogs.hpp"
#include "plots/plot_file_types.hpp"
#include "plots/save_all_wait.hpp"
#include "plots/svg_render.hpp"
#include "settings/c_settings.hpp"

namespace {

QString saveTitle() { return QCoreApplication::translate("PlotSaves", "Save Plot"); }

/// The chosen `path`, given `suffix` when its name has none: an image without
/// one has no format, and the dialogs' filters would hide the file. The
/// dialog confirmed replacing the name as typed, not the suffixed one, so
/// replacing that is asked here; empty when the user keeps the file.
QString withSuffix(QWidget* window, const QString& path, const QString& suffix) {
  if (!QFileInfo(path).suffix().isEmpty()) return path;
  QString named = path;
  if (named.endsWith(QLatin1Char('.'))) named.chop(1);
  named += suffix;
  if (!QFileInfo::exists(named)) return named;
  const QMessageBox::StandardButton answer =
      dialogs::ask(dialogs::Request::message(
                       window, QMessageBox::Warning, saveTitle(),
                       QCoreApplication::translate("PlotSaves",
                                                   "%1 already exists.\nDo you want to replace it?")
                           .arg(QFileInfo(named).fileName()),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No))
          .button;
  return answer == QMessageBox::Yes ? named : QString();
}

}  // namespace

void saveCurrentPageAsked(QWidget* window, SvgRender& pages, int width, int height) {
  const int type = gCSettings.plotSetting(QStringLiteral("dType")).toInt();
  const QString suggested = gCSettings.lastSaveFolder() + "/plot" +
                            QString::number(pages.mCurrentPage + 1) + plotFileType(type);
  QString path =
      dialogs::ask(dialogs::Request::saveFile(window, saveTitle(), suggested, plotFileFilter(type)))
          .path;
  if (path.isEmpty()) return;
  path = withSuffix(window, path, plotFileType(type));
  if (path.isEmpty()) return;
  // By the suffix in any case: "PDF" is a PDF too.
  pages.save(path, width, height);
}

void saveAllPagesAsked(QWidget* window, SvgRender& pages) {
  QString path =
      dialogs::ask(dialogs::Request::saveFile(window, saveTitle(),
                                              gCSettings.lastSaveFolder() + "/plots.pdf",
                                              QStringLiteral("Images ( *.pdf)")))
          .path;
  if (path.isEmpty()) return;
  path = withSuffix(window, path, QStringLiteral(".pdf"));
  if (path.isEmpty()) return;
  saveAllPagesWaiting(window, pages, path);
}
