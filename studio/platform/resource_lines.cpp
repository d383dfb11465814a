#include "platform/resource_lines.hpp"

#include <QFile>

namespace velto::studio {

// Text mode drops the carriage returns the resources are stored with.
QStringList resourceLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QStringList lines;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (!line.isEmpty()) lines.append(line);
  }
  return lines;
}

}  // namespace velto::studio
