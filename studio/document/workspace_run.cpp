// Engine runs of a document window: the start, the streamed output, the end
// with the report read back, Stop, and the crash report.
#include <QAbstractTextDocumentLayout>
#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextStream>
#include <QUrl>

#include "addresses.hpp"
#include "document/workspace.hpp"
#include "platform/dialogs.hpp"
#include "platform/waiting_spinner_widget.hpp"
#include "process/script_preread.hpp"
#include "settings/c_settings.hpp"
#include "ui_workspace.h"

namespace {

const QString kStudioHeading = QStringLiteral("\nVelto Studio:\n\n");

void appendText(QTextEdit* pane, const QString& text) {
  QTextCursor end(pane->document());
  end.movePosition(QTextCursor::End);
  end.insertText(text);
}

/// Brings the first line that begins with "ERROR:" into view, at the top of
/// `pane` when enough follows it: a failed run's reason would otherwise lie
/// below the report's first screen.
void showFirstError(QTextEdit* pane) {
  static const QRegularExpression errorLine(QStringLiteral("^\\s*ERROR:"));
  const QTextCursor found = pane->document()->find(errorLine);
  if (found.isNull()) return;
  pane->setTextCursor(QTextCursor(found.block()));
  // By the document's measure: a pane that has just been shown may not have
  // its size yet, and when it gets it the view keeps the line in sight.
  const QRectF line = pane->document()->documentLayout()->blockBoundingRect(found.block());
  pane->verticalScrollBar()->setValue(int(line.top()));
  pane->horizontalScrollBar()->setValue(0);
}

}  // namespace

void Workspace::wireRuns() {
  connect(&mProcess, &ProcessHandling::did_start, this, &Workspace::processStarted);
  connect(&mProcess, &ProcessHandling::did_sendOut, this, &Workspace::processSendOut);
  connect(&mProcess, &ProcessHandling::did_sendErr, this, &Workspace::processSendErr);
  connect(&mProcess, &ProcessHandling::did_finish, this, &Workspace::processFinished);
  connect(&mProcess, &ProcessHandling::did_errorOccur, this, &Workspace::processErrorOccured);
}

QString Workspace::outputFileName() const {
  const QFileInfo info = mFile.fileInfo();
  return info.absolutePath() + "/" + info.completeBaseName() + "." + gCSettings.outputExtension();
}

void Workspace::clearOutput() {
  ui->te_Out->setPlainText(QStringLiteral("\n"));
  ui->te_Out->setFont(gCSettings.mOutLogFont);
}

bool Workspace::saveOutput() {
  QFile file(outputFileName());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
  QTextStream stream(&file);
  stream.setEncoding(QStringConverter::Utf8);
  stream << ui->te_Out->toPlainText();
  stream.flush();
  file.close();
  qDebug() << " ~ Saved output ~ ";
  return true;
}

void Workspace::parseScript() {
  const ScriptPreRead read =
      preReadScript(ui->te_SyntaxEditor->toPlainText(), ui->actionAuto_plot->isChecked(), this);
  mRunEngine = read.engine;
  mRunRefusal = read.refusal;
  mPlotRequested = read.plotRequested;
  mChains = read.chains;
  mRunByGroup = read.byGroup;
}

void Workspace::on_run() {
  // One child at a time: a second start would also remove the trace folder
  // the running engine writes into.
  if (mProcess.running()) return;
  if (maybeSave(false)) return;
  // The report and the SAVE files are written beside the script.
  if (!leaveReadOnlyExample()) return;
  // A Stop that came after the engine had ended must not silence this run's crash.
  mStoppedByUser = false;
  mErrorHeadingShown = false;
  clearOutput();
  const QString script = mFile.fileName();
  if (ui->te_SyntaxEditor->mode() == 1) {
    mProcess.startMplus(script, outputFileName());
    return;
  }
  clearPlots();
  mTempDir.reset();  // the previous run's trace files and plots go with it
  mTempDir = std::make_unique<QTemporaryDir>();
  parseScript();
  if (!mRunRefusal.isEmpty()) {
    processSendErr(mRunRefusal);
    return;
  }
  // Every group of a BYGROUP run writes its trace files under the same names,
  // so they would show one group's chains as the run's: none are written.
  if (mTempDir->isValid() && !mRunByGroup)
    mProcess.start(mRunEngine, script, outputFileName(), mTempDir->path());
  else
    mProcess.start(mRunEngine, script, outputFileName());
}

void Workspace::on_stop() {
  mStoppedByUser = true;
  mProcess.kill();
  appendText(ui->te_Out, QStringLiteral("\n\nVelto stopped by user."));
}

void Workspace::processStarted() {
  qDebug() << "Started";
  ui->actionRun->setEnabled(false);
  ui->actionStop->setEnabled(true);
  mOutputSpinner = new WaitingSpinnerWidget(ui->te_Out, false, false);
  mOutputSpinner->setRoundness(70.0);
  mOutputSpinner->setMinimumTrailOpacity(15.0);
  mOutputSpinner->setTrailFadePercentage(70.0);
  mOutputSpinner->setNumberOfLines(12);
  mOutputSpinner->setLineLength(5);
  mOutputSpinner->setLineWidth(2);
  mOutputSpinner->setInnerRadius(3);
  mOutputSpinner->setRevolutionsPerSecond(1.5);
  if (palette().color(QPalette::Window).lightnessF() <= 0.5)
    mOutputSpinner->setColor(QColor(QStringLiteral("white")));
  mOutputSpinner->start();
}

void Workspace::processSendOut(const QString& vData) {
  if (!ui->actionOutput->isChecked()) ui->actionOutput->setChecked(true);
  emit output_receieved(this);
  appendText(ui->te_Out, vData);
}

void Workspace::processSendErr(const QString& vData) {
  qDebug() << vData;
  if (!ui->actionOutput->isChecked()) ui->actionOutput->setChecked(true);
  if (mProcess.running()) {
    // The running child's error text joins its output; the exit code decides
    // how the run ends.
    if (!mErrorHeadingShown) appendText(ui->te_Out, kStudioHeading);
    mErrorHeadingShown = true;
    appendText(ui->te_Out, vData);
    return;
  }
  ui->te_Out->setPlainText(kStudioHeading + vData);
  becomeIdle();
}

void Workspace::becomeIdle() {
  ui->actionRun->setEnabled(true);
  ui->actionStop->setEnabled(false);
  emit process_finished(this);
}

void Workspace::processErrorOccured(QProcess::ProcessError error) {
  if (mStoppedByUser) {
    mStoppedByUser = false;
    return;
  }
  dialogs::Request box = dialogs::Request::message(
      this, QMessageBox::NoIcon, QStringLiteral("Error!"),
      QStringLiteral("Velto had an unexpected crash.\n Please contact Velto support."));
  box.extraButtons << dialogs::ExtraButton{QStringLiteral("Contact Support"),
                                           QMessageBox::ActionRole};
  if (dialogs::ask(box).button != QMessageBox::Ok)
    QDesktopServices::openUrl(
        QUrl(QStringLiteral("mailto:") + velto::studio::addresses::support_email));
  // A program that never started sends no end: the window becomes idle here.
  if (error == QProcess::FailedToStart) becomeIdle();
}

void Workspace::processFinished(int exitCode) {
  ui->actionRun->setEnabled(true);
  ui->actionStop->setEnabled(false);
  qDebug() << "Finished(" << exitCode << ")";
  if (mOutputSpinner) {
    mOutputSpinner->stop();
    delete mOutputSpinner;
    mOutputSpinner = nullptr;
  }
  mIterationHistory = ui->te_Out->toPlainText();

  bool failed = exitCode != 0;
  FileHandling output;
  if (output.open(outputFileName())) {
    bool read = false;
    const QString report = output.readText(&read);
    if (read) {
      ui->te_Out->setPlainText(report);
      ui->actionOutput->setChecked(true);
    }
    if (failed) {
      // An unread report leaves the stream in the pane: it is kept once.
      if (read) appendText(ui->te_Out, mIterationHistory);
      saveOutput();
    }
  } else {
    saveOutput();
  }

  if (!failed) {
    if (mTempDir && mTempDir->isValid()) {
      mPlotsAvailable = true;
      ui->tb_saveAll_plot->setEnabled(true);
    }
    if (mPlotRequested || ui->actionPlot->isChecked()) renderGraphs();
  } else {
    mPlotsAvailable = false;
    disablePlotControls();
    ui->dockGraph->hide();
    ui->actionPlot->setChecked(false);
    emit disable_plot(this);
    showFirstError(ui->te_Out);
  }
  emit process_finished(this);
}
