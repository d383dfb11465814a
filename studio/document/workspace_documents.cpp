// The document of a document window: new scripts, opening a file with its
// output file, saving, the title and the question about unsaved changes.
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QRegularExpression>

#include "document/workspace.hpp"
#include "files/c_error.hpp"
#include "files/example_copy.hpp"
#include "platform/dialogs.hpp"
#include "settings/c_settings.hpp"
#include "ui_workspace.h"

namespace {

/// The file of `info`'s folder and complete base name with `suffix`.
QString sibling(const QFileInfo& info, const QString& suffix) {
  return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') +
         suffix;
}

/// Mplus input files open in the editor's mode 1, everything else in mode 0.
int editorMode(const QFileInfo& info) { return info.suffix() == QLatin1String("inp") ? 1 : 0; }

}  // namespace

// --- new documents ----------------------------------------------------------------

void Workspace::on_new() {
  const QString missing =
      gCSettings.mMissingAsDefault ? QString::number(gCSettings.mMissingValue) : QString();
  newDocument(QString(), QString(), missing);
}

void Workspace::on_import(const QString& vDataFileName, const QString& vDataHeaders,
                          const QString& vMissingValue) {
  newDocument(vDataFileName, vDataHeaders, vMissingValue);
  // Never saved: undoing the first edit must not make it look saved.
  ui->te_SyntaxEditor->document()->setModified(true);
  updateTitle(true);
}

void Workspace::newDocument(const QString& file, const QString& headers, const QString& missing) {
  mFile.reset();
  mDataFileName = file;
  mDataHeaders = headers;
  QString script = gCSettings.mDefaultCommandSet;
  script = fillCommand(script, gCSettings.mMissingCommand, missing);
  script = fillCommand(script, gCSettings.mDataCommand, mDataFileName);
  script = fillCommand(script, gCSettings.mVariablesCommand, mDataHeaders);
  setScriptText(script);
  mUntitledNumber = ++untitledCounter;
  updateTitle(false);
  showDocument();
}

QString Workspace::fillCommand(const QString& script, const QString& command,
                               const QString& value) {
  if (command.trimmed().isEmpty() || value.trimmed().isEmpty()) return script;
  const QRegularExpression pattern(QLatin1Char('(') + command + QStringLiteral(")\\s*:\\s*;"),
                                   gCSettings.mCaseSensitive
                                       ? QRegularExpression::NoPatternOption
                                       : QRegularExpression::CaseInsensitiveOption);
  // Built piece by piece: a value such as a folder path with "\1" in it is
  // text, not a reference to a captured group.
  const QString filled = command + QStringLiteral(": ") + value + QLatin1Char(';');
  QString result;
  qsizetype from = 0;
  for (QRegularExpressionMatchIterator it = pattern.globalMatch(script); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    if (match.capturedLength() == 0) continue;
    result += QStringView(script).mid(from, match.capturedStart() - from);
    result += filled;
    from = match.capturedEnd();
  }
  result += QStringView(script).mid(from);
  return result;
}

void Workspace::setScriptText(const QString& text) {
  disconnect(ui->te_SyntaxEditor, &QTextEdit::textChanged, this, &Workspace::documentWasModified);
  // Never setText: a script that looks like rich text would lose its line
  // breaks, blanks and tags, and the next save would write that.
  ui->te_SyntaxEditor->setPlainText(text);
  connect(ui->te_SyntaxEditor, &QTextEdit::textChanged, this, &Workspace::documentWasModified,
          Qt::UniqueConnection);
}

void Workspace::documentWasModified() {
  updateTitle(ui->te_SyntaxEditor->document()->isModified());
}

void Workspace::showDocument() {
  if (auto* holder = qobject_cast<QMdiSubWindow*>(parentWidget()))
    holder->showMaximized();
  else
    showMaximized();
}

// --- opening ----------------------------------------------------------------------

bool Workspace::on_open(const QString& vImpFile) { return openDocument(vImpFile, true); }

bool Workspace::openDocument(const QString& vImpFile, bool warn) {
  const QString name = vImpFile.trimmed();
  bool ok = false;
  if (name.isEmpty())
    mFile.selectFile(&ok);
  else
    ok = mFile.open(name);
  const bool exists = ok;
  QString text;
  if (ok) text = mFile.readText(&ok);
  if (!ok && warn && !name.isEmpty()) {
    QString message = tr("Unable to open the file") + QLatin1Char('\n') + name;
    if (exists) message += QLatin1Char('\n') + mFile.errorString();
    CError::warning(message);
  }
  const QFileInfo info = mFile.hasFileName() ? mFile.fileInfo() : QFileInfo(name);

  if (ok) {
    const QString suffix = info.suffix();
    // An output file brings its script, which shows the output file in turn.
    if (suffix == gCSettings.outputExtension() || suffix == QLatin1String("out")) {
      const QString script = sibling(
          info, suffix == QLatin1String("out") ? QStringLiteral("inp") : QStringLiteral("imp"));
      if (!openDocument(script, false)) on_new();
      return true;
    }
    ui->te_SyntaxEditor->setMode(editorMode(info));
    setScriptText(text);
    updateTitle(false);
    showDocument();
  }

  qDebug() << "OUTPUT:\n";
  if (!info.fileName().isEmpty()) showCompanionOutput(info.absoluteFilePath());
  return ok;
}

void Workspace::showCompanionOutput(const QString& script) {
  // Chosen by the script's suffix, so a missing Mplus input still finds its ".out".
  const QFileInfo info(script);
  const QString path =
      sibling(info, editorMode(info) != 0 ? QStringLiteral("out") : gCSettings.outputExtension());
  FileHandling output;
  bool read = false;
  if (!output.open(path)) return;
  const QString text = output.readText(&read);
  if (!read) return;
  ui->te_Out->setPlainText(text);
  ui->te_Out->setFont(gCSettings.mOutLogFont);
  ui->actionOutput->setChecked(true);
  emit output_receieved(this);
}

// --- saving -----------------------------------------------------------------------

bool Workspace::leaveReadOnlyExample() {
  if (!mFile.isExample()) return true;
  const QFileInfo script = mFile.fileInfo();
  const QString exampleFolder = script.absolutePath();
  if (QFileInfo(exampleFolder).isWritable()) return true;
  const QString copyFolder = exampleCopyFolder(exampleFolder);
  const QString shown = QDir::toNativeSeparators(copyFolder);
  if (!changedCopies(exampleFolder, copyFolder).isEmpty()) {
    const QMessageBox::StandardButton answer =
        dialogs::ask(dialogs::Request::message(
                         this, QMessageBox::Warning, windowTitle(),
                         tr("Your documents folder already holds a copy of this example that "
                            "differs from it:\n%1\n\nReplace that copy with the example?")
                             .arg(shown),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No))
            .button;
    if (answer != QMessageBox::Yes) return false;
  }
  const QString failure = copyExample(exampleFolder, copyFolder);
  if (!failure.isEmpty()) {
    CError::warning(tr("ERROR: The example could not be copied to your documents folder:\n%1\n"
                       "Save it in a folder of your own with Save As.")
                        .arg(failure));
    return false;
  }
  mFile.open(QDir(copyFolder).filePath(script.fileName()));
  updateTitle(mModified);
  dialogs::ask(dialogs::Request::message(
      this, QMessageBox::Information, windowTitle(),
      tr("The examples folder of this installation cannot be written to, so the example was "
         "copied to your documents folder:\n%1")
          .arg(shown)));
  return true;
}

bool Workspace::on_save(bool vSaveAs) {
  // The examples question asks about saving beside the shipped example;
  // where that cannot be written, the example moves to the user's copy first.
  if (!vSaveAs && !leaveReadOnlyExample()) return false;
  if (!vSaveAs && mAskExample && mFile.isExample()) {
    mAskExample = false;
    const QMessageBox::StandardButton answer =
        dialogs::ask(
            dialogs::Request::message(this, QMessageBox::Warning, windowTitle(),
                                      tr("The script appears to be a User Guide Example.\n\n"
                                         "Would you like to save to a new file?"),
                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                      QMessageBox::Yes))
            .button;
    if (answer == QMessageBox::Yes)
      vSaveAs = true;
    else if (answer != QMessageBox::No)
      return false;
  }

  const QString script = ui->te_SyntaxEditor->toPlainText();
  bool saved = false;
  if (!vSaveAs && mFile.hasFileName()) {
    saved = mFile.save(script);
  } else if (vSaveAs && ui->te_Out->hasFocus()) {
    // The output pane's text goes to a file of its own; the document stays as it was.
    FileHandling output;
    output.mFolder = mFile.mFolder;
    return output.saveTextAs(QStringLiteral("output%1.txt").arg(openCount),
                             ui->te_Out->toPlainText());
  } else {
    // A new script is offered with its suffix: without it the Open dialog's
    // filter would hide the saved file.
    const QString suggested = mFile.hasFileName() ? QString()
                                                  : tr("Untitled") +
                                                        QString::number(mUntitledNumber) +
                                                        QStringLiteral(".imp");
    saved = mFile.saveAs(script, suggested);
  }
  if (saved) {
    // The editor's flag now tells changes since this save, so undoing past
    // it marks the document again.
    ui->te_SyntaxEditor->document()->setModified(false);
    updateTitle(false);
  }
  return saved;
}

// --- title, unsaved changes, closing ------------------------------------------------

void Workspace::updateTitle(bool modified) {
  const QString name = mFile.fileName().trimmed();
  QString title;
  if (name.isEmpty())
    title = tr("Untitled") + QString::number(mUntitledNumber);
  else if (mShortTitle)
    title = QFileInfo(name).fileName().trimmed();
  else
    title = name;
  mModified = modified;
  setWindowTitle(modified ? title + QLatin1Char('*') : title);
  ui->actionSaveAs->setEnabled(!name.isEmpty());
  ui->actionSave->setEnabled(mModified);
}

bool Workspace::maybeSave(bool withDiscard) {
  if (!mModified) return false;
  QMessageBox::StandardButtons buttons = QMessageBox::Save | QMessageBox::Cancel;
  if (withDiscard) buttons |= QMessageBox::Discard;
  const QMessageBox::StandardButton answer =
      dialogs::ask(dialogs::Request::message(
                       this, QMessageBox::Warning, windowTitle(),
                       tr("The document has been modified.\nDo you want to save your changes?"),
                       buttons))
          .button;
  if (answer == QMessageBox::Save) return !on_save(false);
  if (answer == QMessageBox::Discard) return false;
  return true;
}

bool Workspace::on_close() { return close(); }

void Workspace::closeEvent(QCloseEvent* event) {
  if (maybeSave(true)) {
    event->ignore();
    return;
  }
  event->accept();
  deleteLater();
  if (auto* holder = qobject_cast<QMdiSubWindow*>(parentWidget())) holder->deleteLater();
}
