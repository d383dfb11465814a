#ifndef VELTO_TESTS_STUDIO_SUPPORT_EXAMPLE_REPORT_HPP
#define VELTO_TESTS_STUDIO_SUPPORT_EXAMPLE_REPORT_HPP

// The report of the shipped example, run by the engine of this build
// (VELTO_ENGINE and VELTO_EXAMPLES come from the test's compile definitions).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testing_support {

/// Runs examples/first.imp in a fresh folder with "--output" and returns the
/// report; an empty text with `fault` set when the run or the file failed.
inline QString exampleReport(QString& fault) {
  QTemporaryDir folder;
  for (const char* name : {"first.imp", "first.dat"}) {
    if (!QFile::copy(QDir(VELTO_EXAMPLES).filePath(name), folder.filePath(name))) {
      fault = QStringLiteral("cannot copy %1").arg(name);
      return QString();
    }
  }
  QProcess engine;
  engine.setWorkingDirectory(folder.path());
  engine.start(VELTO_ENGINE, {"first.imp", "--output", "first.out"});
  if (!engine.waitForFinished(120000) || engine.exitCode() != 0) {
    fault = QStringLiteral("the engine run failed: ") + QString::fromUtf8(engine.readAllStandardOutput());
    return QString();
  }
  QFile report(folder.filePath("first.out"));
  if (!report.open(QIODevice::ReadOnly | QIODevice::Text)) {
    fault = QStringLiteral("no report file");
    return QString();
  }
  return QString::fromUtf8(report.readAll());
}

}  // namespace testing_support

#endif
