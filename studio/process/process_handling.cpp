#include "process/process_handling.hpp"

#include <QDir>
#include <QFileInfo>

#include "process/engine_arguments.hpp"
#include "settings/c_settings.hpp"

namespace {

bool isFile(const QString& path) { return QFileInfo(path).isFile(); }

const QString kMissingScript = QStringLiteral("ERROR: Syntax File does not exist!");

QString missingProgram(const QString& path) {
  return QStringLiteral("ERROR: Executable does not exist!\n See '") + path + "'";
}

}  // namespace

ProcessHandling::ProcessHandling(QObject* parent)
    : QObject(parent),
      mProcess(new QProcess(this)),
      mOutDecoder(QStringDecoder::Utf8),
      mErrDecoder(QStringDecoder::Utf8) {
  connect(mProcess, &QProcess::started, this, &ProcessHandling::started);
  connect(mProcess, &QProcess::readyReadStandardOutput, this,
          qOverload<>(&ProcessHandling::sendOut));
  connect(mProcess, &QProcess::readyReadStandardError, this,
          qOverload<>(&ProcessHandling::sendErr));
  connect(mProcess, &QProcess::finished, this,
          [this](int exitCode, QProcess::ExitStatus) { finished(exitCode); });
  connect(mProcess, &QProcess::errorOccurred, this, &ProcessHandling::errorOccured);
}

ProcessHandling::~ProcessHandling() {
  // The owner is being destroyed: it must hear nothing more.
  blockSignals(true);
  mProcess->disconnect(this);
  if (mProcess->state() != QProcess::NotRunning) {
    mProcess->kill();
    mProcess->waitForFinished();
  }
}

bool ProcessHandling::start(const QString& engine, const QString& script,
                            const QString& outputFile, const QString& traceFolder) {
  return startEngine(engine, script, outputFile, traceFolder.isNull() ? QString("") : traceFolder);
}

bool ProcessHandling::start(const QString& engine, const QString& script,
                            const QString& outputFile) {
  return startEngine(engine, script, outputFile, QString());
}

bool ProcessHandling::startConfigured(const QString& script, const QString& outputFile,
                                      const QString& traceFolder) {
  return start(gCSettings.commandLineToolName(), script, outputFile, traceFolder);
}

bool ProcessHandling::startConfigured(const QString& script, const QString& outputFile) {
  return start(gCSettings.commandLineToolName(), script, outputFile);
}

bool ProcessHandling::startEngine(const QString& engine, const QString& script,
                                  const QString& outputFile, const QString& traceFolder) {
  if (!isFile(engine)) {
    sendErr(missingProgram(engine));
    return false;
  }
  if (!isFile(script)) {
    sendErr(kMissingScript);
    return false;
  }
  QString refusal;
  const QStringList arguments =
      engineArguments(gCSettings.commandLineToolParams(), gCSettings.commandsFileKeyword(),
                      script, outputFile, traceFolder, refusal);
  if (!refusal.isEmpty()) {
    sendErr(refusal);
    return false;
  }
  mProcess->setWorkingDirectory(QString());
  launch(engine, arguments);
  return true;
}

bool ProcessHandling::startMplus(const QString& input, const QString& output) {
  const QString program = gCSettings.mplusToolName();
  if (!isFile(program)) {
    QString message = missingProgram(program);
    if (program.trimmed().isEmpty())
      message += QStringLiteral("\n Set its path in Preferences, Misc Settings.");
    sendErr(message);
    return false;
  }
  if (!isFile(input)) {
    sendErr(kMissingScript);
    return false;
  }
  mProcess->setWorkingDirectory(QFileInfo(input).absolutePath());
  launch(program, {input, output});
  return true;
}

void ProcessHandling::launch(const QString& program, const QStringList& arguments) {
  mOutDecoder.resetState();
  mErrDecoder.resetState();
  mRunning = true;
  mProcess->start(program, arguments);
}

void ProcessHandling::kill() {
  if (mProcess->state() != QProcess::NotRunning) mProcess->kill();
}

bool ProcessHandling::running() const { return mRunning; }

void ProcessHandling::started() { emit did_start(); }

void ProcessHandling::sendOut() {
  const QByteArray bytes = mProcess->readAllStandardOutput();
  if (bytes.isEmpty()) return;
  const QString text = mOutDecoder.decode(bytes);
  if (!text.isEmpty()) emit did_sendOut(text);
}

void ProcessHandling::sendErr() {
  const QByteArray bytes = mProcess->readAllStandardError();
  if (bytes.isEmpty()) return;
  const QString text = mErrDecoder.decode(bytes);
  if (!text.isEmpty()) emit did_sendErr(text);
}

void ProcessHandling::sendErr(const QString& vMessage) { emit did_sendErr(vMessage); }

void ProcessHandling::finished(int exitCode) {
  // Whatever is still waiting belongs before the end.
  sendOut();
  sendErr();
  mRunning = false;
  emit did_finish(exitCode);
}

void ProcessHandling::errorOccured(QProcess::ProcessError error) {
  if (error == QProcess::FailedToStart) mRunning = false;
  emit did_errorOccur(error);
}
