#include "import/c_import.hpp"

#include <QList>
#include <QMessageBox>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "import/m_import.hpp"
#include "platform/dialogs.hpp"

CImport::CImport(QObject* parent) : QObject(parent) {
  connect(&mFile, &FileHandling::did_open, this, &CImport::did_open);
  connect(&mFile, &FileHandling::did_read, this, &CImport::did_read);
  connect(&mFile, &FileHandling::did_save, this, &CImport::did_save);
}

QString CImport::selectFile(bool* ok) {
  const bool opened = mFile.open();
  if (ok) *ok = opened;
  return mFile.fileName();
}

QString CImport::readText(bool* ok) {
  const bool done = mFile.read();
  if (ok) *ok = done;
  return mFile.text();
}

bool CImport::save(const QString& text) { return mFile.isValid(false) && mFile.save(text); }

bool CImport::validateData() {
  if (!mFile.isValid(false)) {
    dialogs::ask(dialogs::Request::message(nullptr, QMessageBox::Critical, tr("Import Data"),
                                           tr("Data file is not valid"), QMessageBox::Ok));
    return false;
  }
  // The separator first: before it is known, the commas or tabs of a first
  // data row make it look like a header, and the user's data would lose it.
  // `loadData` gives the warning about a mixed separator.
  mFile.detectSeparator(false);
  bool header = false;
  mFile.detectHeader(&header);
  if (!header) return true;
  const dialogs::Answer answer = dialogs::ask(dialogs::Request::message(
      nullptr, QMessageBox::Warning, tr("Import Data"),
      tr("Data file contains header information.\nHeader will be remove from data "
         "file.\nDo you want to Continue?"),
      QMessageBox::Yes | QMessageBox::No));
  if (answer.button != QMessageBox::Yes) return false;
  if (!mFile.removeHeader()) return false;
  emit did_clean();
  return true;
}

bool CImport::loadData() {
  const bool ok = mFile.detectSeparator();
  bool skipHeader = false;
  const QString header = mFile.detectHeader(&skipHeader);
  const QChar separator = mFile.dataSeparator();
  const bool blankSeparated = separator == QLatin1Char(' ');
  QList<QStringList> rows;
  int columns = 0;
  for (const QString& line : mFile.lines()) {
    if (skipHeader) {
      skipHeader = false;
      continue;
    }
    if (line.trimmed().isEmpty()) continue;
    QStringList cells;
    if (blankSeparated) {
      // Runs of blanks and tabs part the cells alike.
      cells = line.simplified().split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
    } else {
      // Split first: simplifying would turn a tab separator into a blank.
      cells = line.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
      for (QString& cell : cells) cell = cell.trimmed();
    }
    columns = std::max(columns, int(cells.size()));
    rows.append(std::move(cells));
  }
  gMImport.setRows(rows, columns);
  if (!header.isEmpty())
    gMImport.setHeaders(header);
  else
    gMImport.clearHeaders();
  if (ok) emit did_import(true);
  return ok;
}

void CImport::importMissingValue(const QString& vImportMissingValue) {
  mImportMissingValue = vImportMissingValue;
}

QString CImport::importMissingValue() const { return mImportMissingValue; }
