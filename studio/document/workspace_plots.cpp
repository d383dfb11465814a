// The plot pane of a document window: drawing a run's trace plots, paging,
// Go to, the saves, the pop-out window and the plot settings.
#include <QDebug>
#include <QGraphicsScene>
#include <QTemporaryDir>
#include <utility>

#include "document/workspace.hpp"
#include "platform/dialogs.hpp"
#include "platform/waiting_spinner_widget.hpp"
#include "plots/graph_viewer.hpp"
#include "plots/graphing_engine.hpp"
#include "plots/page_fit.hpp"
#include "plots/plot_save_dialogs.hpp"
#include "plots/plot_settings.hpp"
#include "plots/plot_viewport.hpp"
#include "plots/svg_render.hpp"
#include "ui_workspace.h"

namespace {

const QString kChainPrefix = QStringLiteral("burn");

}  // namespace

void Workspace::renderGraphs() {
  mPlotRequested = true;
  if (!mTempDir || !mTempDir->isValid()) return;
  // One batch at a time: two would write the same pages. The newest request
  // is drawn when the running one ends.
  if (mDrawing) {
    mRedraw = true;
    return;
  }
  disablePlotControls();
  emit disable_plot(this);
  // The spinner turns over a plain viewport: an OpenGL one without a page
  // may show an empty black surface (one made while the pane was hidden at
  // the window's first showing never paints).
  ui->graphicsView->setViewport(new QWidget());
  showNoPage();
  mPlotSpinner = new WaitingSpinnerWidget(ui->graphicsView, true, true);
  mPlotSpinner->setRoundness(70.0);
  mPlotSpinner->setMinimumTrailOpacity(15.0);
  mPlotSpinner->setTrailFadePercentage(70.0);
  mPlotSpinner->setNumberOfLines(12);
  mPlotSpinner->setLineLength(10);
  mPlotSpinner->setLineWidth(5);
  mPlotSpinner->setInnerRadius(10);
  mPlotSpinner->setRevolutionsPerSecond(2);
  mPlotSpinner->start();
  startDrawing(&Workspace::graphs_finished);
}

void Workspace::startDrawing(void (Workspace::*then)()) {
  auto* engine = new GraphingEngine(this, mTempDir->path());
  mDrawing = engine;
  // The end is taken from the event loop, never inside the plotting
  // program's finished signal: what follows runs dialogs and event loops of
  // its own and deletes the batch. A batch that a run's start has deleted is
  // stale and ends nothing.
  auto end = [this, engine, then] {
    if (engine == mDrawing) (this->*then)();
  };
  connect(engine, &GraphingEngine::did_finish, this, end, Qt::QueuedConnection);
  if (!engine->createGraphs(kChainPrefix, mPlotSettings))
    QMetaObject::invokeMethod(this, end, Qt::QueuedConnection);
}

QString Workspace::takeDrawing() {
  GraphingEngine* engine = std::exchange(mDrawing, nullptr);
  if (!engine) return QString();
  const QString failure = engine->failure();
  engine->deleteLater();
  return failure;
}

void Workspace::stopPlotSpinner() {
  if (!mPlotSpinner) return;
  mPlotSpinner->stop();
  delete mPlotSpinner;
  mPlotSpinner = nullptr;
}

void Workspace::clearPlots() {
  mRedraw = false;
  if (mDrawing) {
    // Its plotting program would go on writing into the folder this run removes.
    delete mDrawing;
    mDrawing = nullptr;
  }
  stopPlotSpinner();
  delete mPages;
  mPages = nullptr;
  showNoPage();
  ui->lblGraphTitle->setText(tr("Plot"));
  mPlotsAvailable = false;
  disablePlotControls();
}

void Workspace::showPlotFailure(const QString& reason) {
  delete mPages;
  mPages = nullptr;
  showNoPage();
  disablePlotControls();
  ui->lblGraphTitle->setText(reason);
  if (!ui->actionPlot->isChecked()) ui->actionPlot->setChecked(true);
}

void Workspace::graphs_finished() {
  if (!mTempDir || !mTempDir->isValid()) {
    qDebug() << "Tempoary Directory couldn't be created!";
    return;
  }
  const QString failure = takeDrawing();
  stopPlotSpinner();
  if (std::exchange(mRedraw, false)) {
    renderGraphs();
    return;
  }
  if (!failure.isEmpty()) {
    showPlotFailure(failure);
    return;
  }

  delete mPages;
  mPages = new SvgRender(this, mTempDir->path(), false);
  if (mPages->mFiles.isEmpty()) {
    // A batch that wrote no page: nothing to page through or save.
    showPlotFailure(tr("Plot"));
    return;
  }
  ui->graphicsView->setScene(mPages->currentScene());
  ui->graphicsView->setViewport(newPlotViewport());
  // The pages keep the size of the plot settings for the saves; the pane
  // shows them whole, however wide it is.
  keepPageFitted(ui->graphicsView);
  fitPage(ui->graphicsView);
  ui->graphicsView->update();

  setPagingControls();
  for (QToolButton* control : {ui->tb_popout, ui->tb_save_plot, ui->tb_saveAll_plot})
    control->setEnabled(true);
  for (QAction* control : {ui->actionGo_to, ui->actionPlot_Popout, ui->actionSave_Cur_Plot,
                           ui->actionSave_All_Plots})
    control->setEnabled(true);
  if (!ui->actionPlot->isChecked()) ui->actionPlot->setChecked(true);
  emit graphs_done(this);
}

void Workspace::setPagingControls() {
  const bool previous = mPages->hasPreviousPage();
  const bool next = mPages->hasNextPage();
  ui->tb_left->setEnabled(previous);
  ui->actionPrevious->setEnabled(previous);
  ui->tb_right->setEnabled(next);
  ui->actionNext->setEnabled(next);
  ui->lblGraphTitle->setText(
      tr("Plot : %1 of %2").arg(mPages->mCurrentPage + 1).arg(mPages->mFiles.size()));
}

// While a batch draws, the pages of the last drawing are being replaced.
bool Workspace::pagesShown() const { return mPages && !mPages->mFiles.isEmpty() && !mDrawing; }

void Workspace::showNoPage() { ui->graphicsView->setScene(mNoPage); }

void Workspace::showPage(QGraphicsScene* scene) {
  for (QToolButton* control : {ui->tb_left, ui->tb_right}) control->setEnabled(false);
  for (QAction* control : {ui->actionPrevious, ui->actionNext}) control->setEnabled(false);
  ui->graphicsView->setScene(scene);
  fitPage(ui->graphicsView);
  setPagingControls();
}

void Workspace::on_plot(bool checked) {
  ui->actionPlot->setChecked(checked);
  if (checked && !mPlotRequested) renderGraphs();
}

void Workspace::on_tb_right_clicked() {
  if (!pagesShown()) return;
  showPage(mPages->nextPage());
  emit graphs_done(this);
}

void Workspace::on_tb_left_clicked() {
  if (!pagesShown()) return;
  showPage(mPages->previousPage());
  emit graphs_done(this);
}

void Workspace::on_actionGo_to_triggered() {
  if (!pagesShown()) return;
  const int count = static_cast<int>(mPages->mFiles.size());
  const dialogs::Answer answer = dialogs::ask(dialogs::Request::integer(
      this, tr("Go to..."),
      tr("Viewing Parameter %1 of %2").arg(mPages->mCurrentPage + 1).arg(count),
      mPages->mCurrentPage + 1, 1, count, 1, Qt::Sheet));
  if (!answer.accepted) return;
  showPage(mPages->goToPage(answer.value - 1));
}

void Workspace::on_tb_save_plot_clicked() {
  if (!pagesShown()) return;
  saveCurrentPageAsked(this, *mPages, mPlotSettings->plotWidth(), mPlotSettings->plotHeight());
}

void Workspace::on_tb_saveAll_plot_clicked() {
  if (mDrawing || !mTempDir || !mTempDir->isValid()) return;
  if (!mPages) {
    // Nothing drawn yet: draw first, without the spinner, then ask for the file.
    mPages = new SvgRender(this, mTempDir->path(), false);
    startDrawing(&Workspace::afterSaveAllDrawing);
    return;
  }
  if (mPages->mFiles.isEmpty()) {
    delete mPages;
    mPages = new SvgRender(this, mTempDir->path(), false);
    if (mPages->mFiles.isEmpty()) return;
  }
  saveAllPagesAsked(this, *mPages);
}

void Workspace::afterSaveAllDrawing() {
  const QString failure = takeDrawing();
  if (!failure.isEmpty()) {
    showPlotFailure(failure);
    return;
  }
  on_tb_saveAll_plot_clicked();
  // Settings accepted meanwhile are drawn now.
  if (std::exchange(mRedraw, false)) renderGraphs();
}

void Workspace::on_tb_popout_clicked() {
  if (!mTempDir || !mTempDir->isValid()) return;
  auto* viewer = new GraphViewer(this, mTempDir->path(), mPages ? mPages->mCurrentPage : 0);
  viewer->imageWidth = mPlotSettings->plotWidth();
  viewer->imageHeight = mPlotSettings->plotHeight();
  viewer->show();
}

void Workspace::on_tb_settings_plot_clicked() {
  mPlotSettings->show();
  mPlotSettings->raise();
}
