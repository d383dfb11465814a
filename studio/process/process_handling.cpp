/*
 * Starts a child program and passes its output on in slices, with its end reported last. The start
 * methods check the files, then hand over to launch, which resets the state of the previous run.
 * Output signals lead to passSlice, and continueLater queues further turns of the event loop while
 * either channel still holds bytes. The exit code waits in mExitCode until both channels are
 * empty, so running can stay true after the process itself has ended.
 */
#include "process/process_handling.hpp"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "process/engine_arguments.hpp"
#include "settings/c_settings.hpp"

namespace {

// False for a folder and for an empty path, so a program that was never set is refused as well.
bool isFile(const QString& path) { return QFileInfo(path).isFile(); }

constexpr qint64 kSlice = 8192;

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
  // sendErr has two forms; the empty qOverload picks the one that reads the pipe, not the one that
  // emits a given text.
  connect(mProcess, &QProcess::readyReadStandardError, this,
          qOverload<>(&ProcessHandling::sendErr));
  connect(mProcess, &QProcess::finished, this,
          [this](int exitCode, QProcess::ExitStatus) { finished(exitCode); });
  connect(mProcess, &QProcess::errorOccurred, this, &ProcessHandling::errorOccured);
}

ProcessHandling::~ProcessHandling() {
  // The owner is being destroyed: it must hear nothing more.
  blockSignals(true);
  // waitForFinished can still deliver output and the end, which would run the slots of an object
  // being destroyed.
  mProcess->disconnect(this);
  if (mProcess->state() != QProcess::NotRunning) {
    mProcess->kill();
    mProcess->waitForFinished();
  }
}

bool ProcessHandling::start(const QString& engine, const QString& script, const QString& outputFile,
                            const QString& traceFolder) {
  // A null folder is made non-null here, because startEngine takes null as the request for no
  // trace files.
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
      engineArguments(gCSettings.commandLineToolParams(), gCSettings.commandsFileKeyword(), script,
                      outputFile, traceFolder, refusal);
  // engineArguments writes this text only when it refuses, so an empty one means that the
  // arguments are complete.
  if (!refusal.isEmpty()) {
    sendErr(refusal);
    return false;
  }
  // The process object is reused, and startMplus leaves its input's folder set; an empty directory
  // lets the engine inherit the studio's own.
  mProcess->setWorkingDirectory(QString());
  launch(engine, arguments);
  // True means handed over, not running: a failure to start arrives later through did_errorOccur.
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
  // Set before the start, because a failure may be signalled during that call, and its reset of
  // mRunning would then be overwritten.
  mRunning = true;
  mExitPending = false;
  mKilled = false;
  mProcess->start(program, arguments);
}

void ProcessHandling::kill() {
  // Whoever stops the child has closed its output: text still in the pipe, or
  // still being passed on after a child that ended by itself, would land after that.
  if (mRunning) mKilled = true;
  // mRunning may outlast the process while its output is passed on, so the process state decides
  // whether there is something to kill.
  if (mProcess->state() != QProcess::NotRunning) mProcess->kill();
}

bool ProcessHandling::running() const { return mRunning; }

void ProcessHandling::started() { emit did_start(); }

// A fast child fills the pipe faster than the pane takes the text: each turn
// of the event loop passes on one slice per channel, so timers and typed keys
// are served between slices.
void ProcessHandling::sendOut() {
  passSlice(QProcess::StandardOutput);
  continueLater();
}

void ProcessHandling::sendErr() {
  passSlice(QProcess::StandardError);
  continueLater();
}

// Goes past the pipe and mKilled, so a refused start is reported even after an earlier child was
// killed.
void ProcessHandling::sendErr(const QString& vMessage) { emit did_sendErr(vMessage); }

void ProcessHandling::passSlice(QProcess::ProcessChannel channel) {
  mProcess->setReadChannel(channel);
  if (mKilled) {
    // The bytes have to be read even though they are dropped: while any wait, continueLater does
    // not report the end.
    mProcess->readAll();
    return;
  }
  const QByteArray bytes = mProcess->read(kSlice);
  if (bytes.isEmpty()) return;
  const bool out = channel == QProcess::StandardOutput;
  const QString text = (out ? mOutDecoder : mErrDecoder).decode(bytes);
  // Empty when the slice held only the first bytes of a character; the decoder keeps them for the
  // next slice.
  if (text.isEmpty()) return;
  if (out)
    emit did_sendOut(text);
  else
    emit did_sendErr(text);
}

bool ProcessHandling::waiting() {
  for (QProcess::ProcessChannel channel : {QProcess::StandardOutput, QProcess::StandardError}) {
    // bytesAvailable counts the current read channel only, so the channel is selected before
    // asking.
    mProcess->setReadChannel(channel);
    if (mProcess->bytesAvailable() > 0) return true;
  }
  return false;
}

void ProcessHandling::continueLater() {
  // One queued turn is enough, and it serves both channels. With 20000 bytes waiting on one
  // channel, sendOut passes on 8192, the next turn 8192 and the one after it 3616; then the end
  // can be reported.
  if (mContinuing) return;
  if (!waiting()) {
    // Whatever the child wrote comes before its end.
    if (mExitPending) {
      mExitPending = false;
      mRunning = false;
      emit did_finish(mExitCode);
    }
    return;
  }
  mContinuing = true;
  QTimer::singleShot(0, this, [this] {
    mContinuing = false;
    passSlice(QProcess::StandardOutput);
    passSlice(QProcess::StandardError);
    continueLater();
  });
}

// Only notes the end; continueLater reports it at once when nothing waits, or else after the last
// slice.
void ProcessHandling::finished(int exitCode) {
  mExitCode = exitCode;
  mExitPending = true;
  continueLater();
}

void ProcessHandling::errorOccured(QProcess::ProcessError error) {
  // After a failed start QProcess emits no finished signal, so the run ends here; after a crash
  // finished still follows and ends it.
  if (error == QProcess::FailedToStart) mRunning = false;
  emit did_errorOccur(error);
}
