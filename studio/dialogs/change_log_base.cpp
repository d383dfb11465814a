#include "dialogs/change_log_base.hpp"

#include <QProcess>

#include "settings/c_settings.hpp"
#include "ui_change_log_base.h"

int ChangeLogBase::engineWait = 30000;

ChangeLogBase::ChangeLogBase(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::ChangeLogBase>()) {
  ui->setupUi(this);
  ui->pt_ChangeLog->setFont(gCSettings.mOutLogFont);
  ui->pt_ChangeLog->setWordWrapMode(QTextOption::NoWrap);
  // Blocks before the dialog shows: the notes are printed at once, and a
  // program that hangs is given up on.
  QProcess engine;
  engine.start(gCSettings.commandLineToolName(), {QStringLiteral("--changelog")},
               QIODevice::ReadWrite);
  engine.waitForFinished(engineWait);
  ui->pt_ChangeLog->setPlainText(QString::fromUtf8(engine.readAllStandardOutput()));
  if (engine.state() != QProcess::NotRunning) {
    engine.kill();
    engine.waitForFinished(5000);
  }
}

ChangeLogBase::~ChangeLogBase() = default;
