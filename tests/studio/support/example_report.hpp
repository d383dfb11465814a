#ifndef VELTO_TESTS_STUDIO_SUPPORT_EXAMPLE_REPORT_HPP
#define VELTO_TESTS_STUDIO_SUPPORT_EXAMPLE_REPORT_HPP

// The report of the shipped example, run by the engine of this build
// (VELTO_ENGINE and VELTO_EXAMPLES come from the test's compile definitions).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "support/hang_limit.hpp"

namespace testing_support {

/// Copies examples/first.imp and its data into `folder` and runs the engine
/// on the copy with "--output" `output` (relative to the folder). Returns
/// what went wrong, or an empty text.
inline QString runExample(const QString& folder, const QString& output) {
  for (const char* name : {"first.imp", "first.dat"}) {
    if (!QFile::copy(QDir(VELTO_EXAMPLES).filePath(name), QDir(folder).filePath(name)))
      return QStringLiteral("cannot copy %1").arg(name);
  }
  QProcess engine;
  engine.setWorkingDirectory(folder);
  engine.start(VELTO_ENGINE, {"first.imp", "--output", output});
  if (!engine.waitForFinished(kHangMs) || engine.exitCode() != 0)
    return QStringLiteral("the engine run failed: ") +
           QString::fromUtf8(engine.readAllStandardOutput());
  return {};
}

/// Runs examples/first.imp in a fresh folder with "--output" and returns the
/// report; an empty text with `fault` set when the run or the file failed.
inline QString exampleReport(QString& fault) {
  QTemporaryDir folder;
  fault = runExample(folder.path(), QStringLiteral("first.out"));
  if (!fault.isEmpty()) return QString();
  QFile report(folder.filePath("first.out"));
  if (!report.open(QIODevice::ReadOnly | QIODevice::Text)) {
    fault = QStringLiteral("no report file");
    return QString();
  }
  return QString::fromUtf8(report.readAll());
}

}  // namespace testing_support

#endif
