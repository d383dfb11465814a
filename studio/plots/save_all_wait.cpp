/*
 * Shows a progress window around a save that returns only when the file is done. The progress
 * signal is connected before the save begins, and saveAllPdf runs an event loop meanwhile, which
 * lets the spinner turn and the count change.
 */
#include "plots/save_all_wait.hpp"

#include <QPalette>

#include "platform/waiting_spinner_widget.hpp"
#include "plots/svg_render.hpp"
#include "ui_save_all_wait.h"

SaveAllWait::SaveAllWait(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint),
      form(std::make_unique<Ui::SaveAllWait>()) {
  form->setupUi(this);
  mSpinner = new WaitingSpinnerWidget(this, true, false);
  mSpinner->setRoundness(70.0);
  mSpinner->setMinimumTrailOpacity(15.0);
  mSpinner->setTrailFadePercentage(70.0);
  mSpinner->setNumberOfLines(12);
  mSpinner->setLineLength(10);
  mSpinner->setLineWidth(5);
  mSpinner->setInnerRadius(10);
  mSpinner->setRevolutionsPerSecond(2);
  if (palette().color(QPalette::Window).lightnessF() <= 0.5) mSpinner->setColor(QColor("white"));
  hide();
  setWindowModality(Qt::WindowModal);
}

SaveAllWait::~SaveAllWait() = default;

void SaveAllWait::start() {
  mSpinner->start();
  if (parentWidget()) parentWidget()->setEnabled(false);
  // Disabling the parent disables this child too. Being a window, it can be enabled again on its
  // own, but only after that step.
  setEnabled(true);
  show();
}

void SaveAllWait::stop() {
  mSpinner->stop();
  if (parentWidget()) parentWidget()->setEnabled(true);
  close();
}

void SaveAllWait::showProgress(const QString& text) { form->lb_count->setText(text); }

bool saveAllPagesWaiting(QWidget* window, SvgRender& pages, const QString& path) {
  auto* wait = new SaveAllWait(window);
  QObject::connect(&pages, &SvgRender::on_imageSave, wait, &SaveAllWait::showProgress);
  wait->start();
  const bool saved = pages.saveAllPdf(path);
  wait->stop();
  // Also ends the connection to `pages`, which outlives this window.
  delete wait;
  return saved;
}
