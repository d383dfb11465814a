/*
 * Returns the stored replacement folder while it is not empty, and otherwise asks Qt for the
 * running program's own folder.
 */
#include "platform/program_folder.hpp"

#include <QCoreApplication>

namespace velto::studio {

namespace {

QString& replacement() {
  static QString folder;
  return folder;
}

}  // namespace

QString programFolder() {
  if (!replacement().isEmpty()) return replacement();
  return QCoreApplication::applicationDirPath();
}

void setProgramFolder(const QString& folder) { replacement() = folder; }

}  // namespace velto::studio
