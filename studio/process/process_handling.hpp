#ifndef VELTO_STUDIO_PROCESS_PROCESS_HANDLING_HPP
#define VELTO_STUDIO_PROCESS_PROCESS_HANDLING_HPP

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringDecoder>

/// Runs one child program for one document window: the engine for a script,
/// or the outside modelling program for its input file. Checks that program
/// and input exist, starts the child without a shell and passes each of its
/// events on as a signal. Start refusals arrive as text through `did_sendErr`.
class ProcessHandling : public QObject {
  Q_OBJECT

 public:
  explicit ProcessHandling(QObject* parent = nullptr);
  /// Kills a running child; its end is no longer reported.
  ~ProcessHandling() override;

  /// Starts `engine` on `script` with the parameter list of the settings,
  /// then "--output" `outputFile` and "--traceplot" `traceFolder`.
  bool start(const QString& engine, const QString& script, const QString& outputFile,
             const QString& traceFolder);
  /// The same without trace files.
  bool start(const QString& engine, const QString& script, const QString& outputFile);
  /// The two forms above with the configured engine.
  bool startConfigured(const QString& script, const QString& outputFile,
                       const QString& traceFolder);
  bool startConfigured(const QString& script, const QString& outputFile);
  /// Starts the outside modelling program with `input` and `output`, in the
  /// input's folder.
  bool startMplus(const QString& input, const QString& output);
  /// Kills the child at once; nothing when none runs. What it wrote before
  /// and has not been passed on yet is dropped: only its end still follows.
  void kill();
  /// Whether a child was handed over and its end (or its failure to start)
  /// has not been reported yet; its last output still counts as running.
  bool running() const;

 signals:
  void did_start();
  void did_sendOut(QString vData);
  void did_sendErr(QString vData);
  void did_finish(int exitCode);
  void did_errorOccur(QProcess::ProcessError error);

 public slots:
  void started();
  void sendOut();
  void sendErr();
  void sendErr(const QString& vMessage);
  void finished(int exitCode);
  void errorOccured(QProcess::ProcessError error);

 private:
  bool startEngine(const QString& engine, const QString& script, const QString& outputFile,
                   const QString& traceFolder);
  void launch(const QString& program, const QStringList& arguments);
  /// Passes on at most one slice of what waits on `channel`.
  void passSlice(QProcess::ProcessChannel channel);
  /// Whether anything waits on either channel.
  bool waiting();
  /// Passes on the rest in later turns of the event loop, then the end.
  void continueLater();

  QProcess* mProcess;
  bool mRunning = false;
  bool mContinuing = false;   ///< a later turn will pass on more output
  bool mExitPending = false;  ///< the child ended; its output is still being passed on
  bool mKilled = false;       ///< killed: its remaining output is read and dropped
  int mExitCode = 0;
  // A character may be split between two reads: each channel keeps its
  // decoder's state for the whole run.
  QStringDecoder mOutDecoder;
  QStringDecoder mErrDecoder;
};

#endif
