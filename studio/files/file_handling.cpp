/*
 * Holds the name and lines of one text file and moves them between disk, dialogs and callers.
 * Opening a path or choosing a save name sets mFileName and mValid, without which read and save
 * refuse to work. read fills mLines, on which the separator and header detection rely, so data
 * files need the order open, read, detectSeparator, detectHeader. setText changes memory only;
 * save writes the disk first and the lines afterwards.
 */
#include "files/file_handling.hpp"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>

#include "files/c_error.hpp"
#include "platform/dialogs.hpp"
#include "platform/program_folder.hpp"
#include "settings/c_settings.hpp"

namespace {

// The comma is left out on purpose of the number set, so it can be found as a separator. Only the
// lower-case e belongs to it: "1.5e-3" passes whole.
bool isNumberCharacter(QChar c) {
  return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
         c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('e');
}

/// The absolute path of the folder that holds `path`; empty for no path.
QString folderOf(const QString& path) {
  return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

}  // namespace

FileHandling::FileHandling(QObject* parent)
    : QObject(parent),
      mOpenTitle(tr("Select file to open")),
      mSaveTitle(tr("Enter file name to save")),
      mPattern(QStringLiteral("*.dat *.csv *.data *.txt *.velto-out *.inp *.out *imp")),
      mFilter(tr("Files (%1)")) {}

bool FileHandling::open(const QString& path) {
  mValid = QFileInfo::exists(path);
  if (!mValid) {
    // Only the name is dropped; mFolder and mLines keep what they held.
    mFileName.clear();
    return false;
  }
  mFileName = path;
  mFolder = folderOf(path);
  emit did_open();
  qDebug() << " ~ did_open ~ ";
  return true;
}

bool FileHandling::open() {
  const QString name =
      dialogs::ask(dialogs::Request::openFile(nullptr, mOpenTitle, mFolder, mFilter.arg(mPattern)))
          .path;
  // A cancelled dialog gives an empty name. The remembered folder then stays, while the call below
  // fails and forgets the file opened before.
  if (!name.trimmed().isEmpty()) gCSettings.setLastOpenFolder(folderOf(name));
  return open(name);
}

QString FileHandling::selectFile(bool* ok) {
  const bool opened = open();
  if (ok) *ok = opened;
  mFolder = folderOf(mFileName);
  return mFileName;
}

bool FileHandling::read() {
  if (!isValid(true)) return false;
  QFile file(mFileName);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    mReadError = file.errorString();
    // Dropping the lines keeps text() from giving an earlier file's contents under this name.
    mLines.clear();
    return false;
  }
  mReadError.clear();
  // Text mode has already turned CR LF into a line feed, so no line ends in a carriage return.
  setText(QString::fromUtf8(file.readAll()));
  file.close();
  emit did_read();
  qDebug() << " ~ did_read ~ ";
  return true;
}

QString FileHandling::readText(bool* ok) {
  const bool done = read();
  if (ok) *ok = done;
  return text();
}

QString FileHandling::errorString() const { return mReadError; }

bool FileHandling::save(const QString& text) {
  if (!isValid(true)) return false;
  // The new contents go to a file beside the old one, which replaces it only
  // once everything is written, so a full disk leaves the old script whole.
  // Only a folder that refuses new files is written in place.
  QSaveFile file(mFileName);
  file.setDirectWriteFallback(true);
  const QByteArray bytes = text.toUtf8();
  // The count is compared with the UTF-8 bytes, not the characters, which can be fewer.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(bytes) != bytes.size() ||
      !file.commit()) {
    CError::warning(tr("Unable to save the file") + QLatin1Char('\n') + mFileName +
                    QLatin1Char('\n') + file.errorString());
    return false;
  }
  // Reached only after the commit, so a failed save leaves mLines alone.
  setText(text);
  emit did_save();
  qDebug() << " ~ did_save ~ ";
  return true;
}

bool FileHandling::askSaveName(const QString& startPath, const QString& filter) {
  const QString name =
      dialogs::ask(dialogs::Request::saveFile(nullptr, mSaveTitle, startPath, filter)).path;
  // Cancelling leaves the current name and its validity untouched.
  if (name.trimmed().isEmpty()) return false;
  // The chosen file need not exist yet; this lets save pass its isValid check.
  mValid = true;
  mFileName = name;
  gCSettings.setLastSaveFolder(folderOf(name));
  return true;
}

bool FileHandling::saveAs(const QString& text, const QString& suggestedName) {
  const QString name = suggestedName.isEmpty() ? QFileInfo(mFileName).fileName() : suggestedName;
  // The && matters: after a cancelled dialog the old name is still set, and save would overwrite
  // that file.
  return askSaveName(mFolder + QLatin1Char('/') + name, mFilter.arg(mPattern)) && save(text);
}

bool FileHandling::saveTextAs(const QString& name, const QString& text) {
  return askSaveName(mFolder + QLatin1Char('/') + name, tr("Text files (*.txt)")) && save(text);
}

bool FileHandling::saveTextAs(const QString& text) {
  return saveTextAs(QFileInfo(mFileName).fileName(), text);
}

// A final line feed gives an empty last entry: "a\nb\n" becomes three lines, and text() joins them
// back unchanged.
void FileHandling::setText(const QString& text) { mLines = text.split(QLatin1Char(mSeparator)); }

QString FileHandling::text() const { return mLines.join(QLatin1Char(mSeparator)); }

QStringList FileHandling::lines() const { return mLines; }

QString FileHandling::fileName() const { return mFileName; }

bool FileHandling::isValid(bool warn) {
  if (!mValid && warn) CError::warning(tr("Error : %1").arg(QStringLiteral("isValid")));
  return mValid;
}

bool FileHandling::hasFileName() const { return !mFileName.trimmed().isEmpty(); }

QFileInfo FileHandling::fileInfo() const { return QFileInfo(mFileName); }

bool FileHandling::isExample() const {
  QDir above(folderOf(mFileName));
  // Without a name, QDir would stand for the current folder, so that case ends before cdUp. For
  // "User Guide Examples/ex3/a.inp" the step up reaches the examples folder; a file lying directly
  // in it ends one level too high and does not count.
  if (mFileName.isEmpty() || !above.cdUp()) return false;
  const QFileInfo candidate(above.absolutePath());
  const QFileInfo examples(velto::studio::programFolder() + QStringLiteral("/User Guide Examples"));
  if (QDir::cleanPath(candidate.absoluteFilePath()) == QDir::cleanPath(examples.absoluteFilePath()))
    return true;
  // Compared as the same entry, through links and the file system's letter case.
  return candidate.exists() && examples.exists() && candidate == examples;
}

void FileHandling::reset() {
  mValid = false;
  mFileName.clear();
  // The next dialog starts where the user last saved.
  mFolder = gCSettings.lastSaveFolder();
  mLines.clear();
}

bool FileHandling::detectSeparator(bool warn) {
  // The first line is skipped because it may be a header. The lines are joined with nothing
  // between them, so line breaks cannot pass for separators.
  QString rest = mLines.mid(1, 20).join(QString());
  rest.removeIf([](QChar c) { return isNumberCharacter(c) || c == QLatin1Char(' '); });
  // Nothing is left when blanks alone part the numbers, or when there are no further lines.
  if (rest.isEmpty()) {
    mDataSeparator = QLatin1Char(' ');
    return true;
  }
  // The first leftover character is the candidate. "1,2" and "3,4" leave ",,", which empties on
  // removal; "1;2,3" leaves ";,", so the comma remains and the result is false, with ';' kept as
  // separator.
  mDataSeparator = rest.at(0);
  rest.remove(mDataSeparator);
  if (rest.isEmpty()) return true;
  if (warn) CError::warning(tr("Not a consistent separator"));
  return false;
}

QChar FileHandling::dataSeparator() const { return mDataSeparator; }

QString FileHandling::detectHeader(bool* ok) {
  bool header = false;
  QString result;
  if (!mLines.isEmpty()) {
    const QString& first = mLines.first();
    // This relies on mDataSeparator: with ',' the line "1,2" is data and "x,y" a header, but while
    // it is still NUL the comma alone would make "1,2" a header.
    header = std::any_of(first.begin(), first.end(),
                         [this](QChar c) { return !isNumberCharacter(c) && c != mDataSeparator; });
    if (header) result = first.simplified();
  }
  if (ok) *ok = header;
  return result;
}

bool FileHandling::removeHeader() {
  if (mLines.isEmpty()) return false;
  mLines.removeFirst();
  return save(text());
}
