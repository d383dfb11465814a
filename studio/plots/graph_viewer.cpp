/*
 * Shows one plot page at a time in a window of its own and keeps title and arrows in step with it.
 * A page change, by arrow or by page field, first moves the page object and then calls
 * `showCurrentPage`, which puts the new scene into the view. The save slots hand the same pages to
 * the shared save dialogs.
 */
#include "plots/graph_viewer.hpp"

#include <QGraphicsScene>

#include "plots/plot_save_dialogs.hpp"
#include "plots/plot_viewport.hpp"
#include "plots/svg_render.hpp"
#include "settings/c_settings.hpp"
#include "ui_graph_viewer.h"

GraphViewer::GraphViewer(QWidget* parent, const QString& folder, int page)
    : QWidget(parent), form(std::make_unique<Ui::GraphViewer>()) {
  form->setupUi(this);
  setWindowFlags(Qt::Dialog);
  // A closed pop-out is not shown again: it goes, and its copies with it.
  setAttribute(Qt::WA_DeleteOnClose);
  connect(form->pb_left, &QPushButton::pressed, this, [this] { move(false); });
  connect(form->pb_right, &QPushButton::pressed, this, [this] { move(true); });

  pages = new SvgRender(this, folder, true);
  pages->goToPage(page);
  showCurrentPage();
  const bool hasPages = !pages->mFiles.isEmpty();
  form->pb_save->setEnabled(hasPages);
  form->pb_saveAll_plot->setEnabled(hasPages);
  form->le_page->setEnabled(hasPages);

  form->graphicsView->setViewport(newPlotViewport());
  form->graphicsView->update();
  // The window is sized to the scene shown first, plus the button row and a margin of 10 pixels.
  if (QGraphicsScene* scene = form->graphicsView->scene()) {
    const QRectF rect = scene->sceneRect();
    resize(static_cast<int>(rect.width()) + 10,
           static_cast<int>(rect.height()) + form->horizontalLayout->sizeHint().height() + 10);
  }
  // Read once, so later changes to the settings do not reach a window that is already open.
  imageWidth = gCSettings.plotSetting(QStringLiteral("width")).toInt();
  imageHeight = gCSettings.plotSetting(QStringLiteral("height")).toInt();
}

GraphViewer::~GraphViewer() = default;

void GraphViewer::showCurrentPage() {
  form->graphicsView->setScene(pages->currentScene());
  if (!pages->mFiles.isEmpty())
    setWindowTitle(tr("Parameter %1 of %2").arg(pages->mCurrentPage + 1).arg(pages->mFiles.size()));
  setArrows();
}

void GraphViewer::setArrows() {
  form->pb_left->setEnabled(pages->hasPreviousPage());
  form->pb_right->setEnabled(pages->hasNextPage());
}

void GraphViewer::move(bool forward) {
  // Both arrows stay off during the change; `showCurrentPage` then enables those that lead to a
  // page.
  form->pb_left->setEnabled(false);
  form->pb_right->setEnabled(false);
  if (forward)
    pages->nextPage();
  else
    pages->previousPage();
  // An emptied field parses as no number, so its text slot leaves the page alone.
  form->le_page->clear();
  showCurrentPage();
}

void GraphViewer::on_le_page_textChanged() {
  bool ok = false;
  const int n = form->le_page->text().toInt(&ok, 10);
  // The field counts from 1 and the pages from 0, so 3 leads to page index 2; other text or a
  // number out of range changes nothing.
  if (!ok || n < 1 || n > pages->mFiles.size()) return;
  form->pb_left->setEnabled(false);
  form->pb_right->setEnabled(false);
  pages->goToPage(n - 1);
  showCurrentPage();
}

void GraphViewer::on_pb_save_clicked() {
  if (pages->mFiles.isEmpty()) return;
  saveCurrentPageAsked(this, *pages, imageWidth, imageHeight);
}

void GraphViewer::on_pb_saveAll_plot_clicked() {
  if (pages->mFiles.isEmpty()) return;
  saveAllPagesAsked(this, *pages);
}
