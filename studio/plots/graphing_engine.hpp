#ifndef VELTO_STUDIO_PLOTS_GRAPHING_ENGINE_HPP
#define VELTO_STUDIO_PLOTS_GRAPHING_ENGINE_HPP

#include <QDir>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class PlotSettings;

/// Turns a run's trace files into one SVG trace plot per parameter: reads the
/// parameter labels once into readable titles, then runs the plotting program
/// once per parameter, one run after the other, each writing "plot" + the
/// parameter's number + ".svg" into the trace folder.
class GraphingEngine : public QObject {
  Q_OBJECT

 public:
  /// One parameter: its number in the draws (its chain-file column is the
  /// number + 1) and its plot title.
  struct Label {
    int number = 0;
    QString title;
  };

  explicit GraphingEngine(QObject* parent = nullptr, const QString& folder = QStringLiteral("./"));
  ~GraphingEngine() override;

  /// Builds a script per parameter for the chain files prefix + 1.csv,
  /// prefix + 2.csv, ... and starts the first run. False while a batch runs
  /// and after a failure, which `failure` then names.
  bool createGraphs(const QString& prefix, const PlotSettings* settings);

  /// The labels in order of their numbers.
  const QList<Label>& labels() const { return mLabels; }
  /// The scripts of the current batch, in order of the labels drawn.
  const QStringList& scripts() const { return mScripts; }
  bool isBusy() const { return busy; }
  /// Why the last batch drew nothing, in the words of the plot pane's title;
  /// empty when it did not fail.
  const QString& failure() const { return mFailure; }

  /// The plotting program: "gnuplot" in the program folder when present,
  /// else from the search path; empty when there is none.
  static QString plottingProgram();

  static QString noTraceFiles();
  static QString noBurnIn();
  static QString noPlottingProgram();

 signals:
  void did_sendErr(const QString& vData);
  /// The batch has ended: the exit code of its last run, -1 after a failure.
  void did_finish(int exitCode);

 public slots:
  void sendErr(const QString& vMessage);
  void finished(int exitCode);

 private:
  void readLabels();
  void runGnuplot();
  bool fail(const QString& reason);
  void endBatch(int exitCode);

  QProcess* process;
  QDir folder;
  QList<Label> mLabels;
  bool busy = false;
  QStringList mScripts;
  QList<int> mNumbers;  ///< the parameter number of each script
  int next = 0;
  QString mProgram;
  QString mFailure;
};

#endif
