#include "plots/plot_save_dialogs.hpp"

#include <QCoreApplication>

#include "platform/dialogs.hpp"
#include "plots/plot_file_types.hpp"
#include "plots/save_all_wait.hpp"
#include "plots/svg_render.hpp"
#include "settings/c_settings.hpp"

namespace {

QString saveTitle() { return QCoreApplication::translate("PlotSaves", "Save Plot"); }

}  // namespace

void saveCurrentPageAsked(QWidget* window, SvgRender& pages, int width, int height) {
  const int type = gCSettings.plotSetting(QStringLiteral("dType")).toInt();
  const QString suggested = gCSettings.lastSaveFolder() + "/plot" +
                            QString::number(pages.mCurrentPage + 1) + plotFileType(type);
  const QString path =
      dialogs::ask(dialogs::Request::saveFile(window, saveTitle(), suggested, plotFileFilter(type)))
          .path;
  if (path.isEmpty()) return;
  // By the suffix in any case: "PDF" is a PDF too.
  pages.save(path, width, height);
}

void saveAllPagesAsked(QWidget* window, SvgRender& pages) {
  const QString path =
      dialogs::ask(dialogs::Request::saveFile(window, saveTitle(),
                                              gCSettings.lastSaveFolder() + "/plots.pdf",
                                              QStringLiteral("Images ( *.pdf)")))
          .path;
  if (path.isEmpty()) return;
  saveAllPagesWaiting(window, pages, path);
}
