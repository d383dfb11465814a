/*
 * Finds a writable place in the user's documents for a shipped example, tells which files there
 * differ from the shipped ones, and writes the example over them. A caller takes the target from
 * exampleCopyFolder, can ask changedCopies what would be lost, and then calls copyExample, which
 * replaces without asking. Comparison and copy take the files directly in the example folder, in
 * name order; subfolders are left out.
 */
#include "files/example_copy.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QFileInfoList exampleFiles(const QString& exampleFolder) {
  return QDir(exampleFolder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

/// The bytes of `path`; false when it cannot be read.
bool readAll(const QString& path, QByteArray& bytes, QString* error = nullptr) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  bytes = file.readAll();
  return true;
}

}  // namespace

QString exampleCopyFolder(const QString& exampleFolder) {
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty()) documents = QDir::homePath();
  // The folder "/opt/app/ex3" gives "Velto Examples/ex3". A trailing slash would make the last
  // part empty, so the path must come without one.
  return QDir(documents).filePath(QStringLiteral("Velto Examples/") +
                                  QFileInfo(exampleFolder).fileName());
}

QStringList changedCopies(const QString& exampleFolder, const QString& copyFolder) {
  QStringList changed;
  for (const QFileInfo& example : exampleFiles(exampleFolder)) {
    const QString copy = QDir(copyFolder).filePath(example.fileName());
    if (!QFileInfo::exists(copy)) continue;
    QByteArray shipped, held;
    // A copy that cannot be compared counts as changed: it is not replaced unasked.
    if (!readAll(example.filePath(), shipped) || !readAll(copy, held) || shipped != held)
      changed << example.fileName();
  }
  return changed;
}

QString copyExample(const QString& exampleFolder, const QString& copyFolder) {
  if (!QDir().mkpath(copyFolder)) return QStringLiteral("cannot make the folder ") + copyFolder;
  // The first failure ends the loop; files written before it stay.
  for (const QFileInfo& example : exampleFiles(exampleFolder)) {
    QByteArray bytes;
    QString error;
    if (!readAll(example.filePath(), bytes, &error)) return error + ": " + example.filePath();
    const QString copy = QDir(copyFolder).filePath(example.fileName());
    // Written, not copied: a copy would keep an installation's read-only mode.
    QSaveFile file(copy);
    // The new bytes take the copy's name only at commit, so a short write leaves an earlier copy
    // as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
      return file.errorString() + ": " + copy;
  }
  return QString();
}
