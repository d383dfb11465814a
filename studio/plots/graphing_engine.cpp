/*
 * Draws trace plots as SVG files by running the plotting program once per parameter, one run after
 * another. The constructor reads the labels; `createGraphs` checks the chain files, builds the
 * scripts up front and starts the first run, and each finished run starts the next until
 * `endBatch` reports the end. While `busy` is set a second batch is refused, and process signals
 * outside a batch are ignored. Failures found before the first run send only `did_sendErr`, while
 * a program that fails to start also sends `did_finish`.
 */
#include "plots/graphing_engine.hpp"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <optional>

#include "platform/program_folder.hpp"
#include "plots/plot_settings.hpp"
#include "plots/plot_title.hpp"

namespace {

/// A label line: three double-quoted fields (more are ignored) and a final
/// whole number.
struct LabelLine {
  QString f1, f2, f3;
  int number = 0;
};

// The number is read from the text behind the last quoted field. Fewer than three fields, or
// anything but a whole number at the end, gives no result.
std::optional<LabelLine> parseLabelLine(const QString& line) {
  static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
  QStringList fields;
  qsizetype after = 0;
  for (auto it = quoted.globalMatch(line); it.hasNext();) {
    const auto m = it.next();
    fields << m.captured(1);
    after = m.capturedEnd();
  }
  if (fields.size() < 3) return std::nullopt;
  bool ok = false;
  const int number = line.mid(after).trimmed().toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return LabelLine{fields[0], fields[1], fields[2], number};
}

/// Inside a single-quoted string of the plotting program only the quote
/// itself is special: nothing is substituted there.
QString singleQuoted(QString text) { return '\'' + text.replace('\'', QLatin1String("''")) + '\''; }

/// Rows and columns of a chain file: its lines, and the fields of its first.
struct ChainShape {
  int rows = 0;
  int columns = 0;
};

// Counted in raw blocks: a run's chain files reach tens of megabytes, and
// decoding them line by line would hold the GUI thread.
ChainShape chainShape(const QString& path) {
  ChainShape shape;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return shape;
  const QByteArray first = file.readLine();
  // An empty or unreadable file keeps 0 rows, which `createGraphs` reports as a run without
  // burn-in.
  if (first.isEmpty()) return shape;
  shape.columns = static_cast<int>(first.count(',')) + 1;
  // Line breaks are counted over the first line and the later blocks. A file of `1,2`, a line
  // break and `3,4` has one break and ends in another character, so it gives 2 rows and 2 columns.
  qsizetype breaks = first.endsWith('\n') ? 1 : 0;
  char last = first.back();
  while (!file.atEnd()) {
    const QByteArray block = file.read(1 << 20);
    if (block.isEmpty()) break;
    breaks += block.count('\n');
    last = block.back();
  }
  // A last line without its line end is a row too.
  shape.rows = static_cast<int>(breaks + (last != '\n' ? 1 : 0));
  return shape;
}

}  // namespace

GraphingEngine::GraphingEngine(QObject* parent, const QString& folder)
    : QObject(parent), process(new QProcess(this)), folder(folder) {
  connect(process, &QProcess::finished, this, [this](int exitCode) { finished(exitCode); });
  connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // A program that never starts never finishes: end the batch here.
    if (error != QProcess::FailedToStart || !busy) return;
    mFailure = noPlottingProgram();
    emit did_sendErr(mFailure);
    endBatch(-1);
  });
  readLabels();
}

GraphingEngine::~GraphingEngine() {
  if (process->state() != QProcess::NotRunning) {
    process->kill();
    process->waitForFinished();
  }
}

QString GraphingEngine::noTraceFiles() { return tr("No trace plots: the run wrote no trace files."); }
QString GraphingEngine::noBurnIn() { return tr("No trace plots: the run had no burn-in iterations."); }
QString GraphingEngine::noPlottingProgram() {
  return tr("No trace plots: the plotting program could not be started.");
}

// A program file beside the front end wins over one on the search path; an empty text means that
// neither was found.
QString GraphingEngine::plottingProgram() {
  const QFileInfo beside(QDir(velto::studio::programFolder()).filePath(QStringLiteral("gnuplot")));
  if (beside.isFile() && beside.isExecutable()) return beside.absoluteFilePath();
  return QStandardPaths::findExecutable(QStringLiteral("gnuplot"));
}

void GraphingEngine::readLabels() {
  QFile file(folder.filePath(QStringLiteral("labels.dat")));
  if (!file.open(QIODevice::ReadOnly)) {
    qDebug().noquote() << "Unable to open labels file";
    return;
  }
  file.readLine();  // the road line
  QList<int> seen;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine().trimmed());
    const auto label = parseLabelLine(line);
    if (!label) {
      qDebug().noquote() << "Skipping a label line without three quoted fields and a number:" << line;
      continue;
    }
    // The number, not the line's place, ties a label to its chain column:
    // the engine may write lines out of order.
    if (label->number < 1 || seen.contains(label->number)) {
      qDebug().noquote() << "Skipping a label line with a number below 1 or seen before:" << line;
      continue;
    }
    seen << label->number;
    mLabels << Label{label->number, plotTitle(label->f1, label->f2, label->f3) +
                                        "\nParameter " + QString::number(label->number)};
  }
  std::sort(mLabels.begin(), mLabels.end(),
            [](const Label& a, const Label& b) { return a.number < b.number; });
}

// Ends a batch before its first run; the result is false so that `createGraphs` can return it
// directly.
bool GraphingEngine::fail(const QString& reason) {
  mFailure = reason;
  busy = false;
  emit did_sendErr(reason);
  return false;
}

bool GraphingEngine::createGraphs(const QString& prefix, const PlotSettings* settings) {
  // The lists and `next` belong to the running batch, so a call in the middle of one must not
  // reset them.
  if (busy) return false;
  busy = true;
  mFailure.clear();
  mScripts.clear();
  mNumbers.clear();
  next = 0;

  const QString path = folder.filePath(prefix).trimmed();
  if (path.isEmpty()) {
    busy = false;
    emit did_sendErr(tr("Data  File Name is Empty"));
    return false;
  }
  if (!QFileInfo::exists(path + "1.csv")) return fail(noTraceFiles());
  // Rows and columns are taken from chain 1 alone and applied to the other chains too.
  const ChainShape shape = chainShape(path + "1.csv");
  if (shape.rows == 0) return fail(noBurnIn());
  mProgram = plottingProgram();
  if (mProgram.isEmpty()) return fail(noPlottingProgram());

  // The chains the run wrote: consecutive chain files from 1.
  int chains = 1;
  while (QFileInfo::exists(path + QString::number(chains + 1) + ".csv")) ++chains;
  // The setting can only lower the count, and -1 keeps all chains found: with 4 files and a
  // setting of 2, chains 1 and 2 are drawn.
  if (settings->numberOfChains() != -1 && chains >= settings->numberOfChains())
    chains = settings->numberOfChains();

  int begin = settings->beginIteration();
  int end = settings->endIteration();
  // Limits at or above the row count are replaced: with 500 rows, a begin of 500 becomes 1, and an
  // end of 500 becomes -1, which sets no upper limit.
  if (begin >= shape.rows) {
    qDebug().noquote()
        << "Error! Beginning iterations is greater than requested iterations. Defaulting to 1.";
    begin = 1;
  }
  if (end >= shape.rows) {
    qDebug().noquote()
        << "Error! Ending iterations is greater than requested iterations. Defaulting to Max iter.";
    end = -1;
  }
  const bool everyRow = begin == 1 && end == -1;
  QString every;
  if (!everyRow) {
    // The plotting program counts points from 0, so a begin of 101 and an end of 400 become `every
    // ::100::399`.
    every = " every ::" + QString::number(begin - 1);
    if (end != -1) every += "::" + QString::number(end - 1);
  }

  for (const Label& label : mLabels) {
    // Column 1 holds the iterations, so parameter n lies in column n + 1; with 6 columns,
    // parameter 5 is the last one drawn.
    if (label.number + 1 > shape.columns) {
      qDebug().noquote() << "Skipping parameter" << label.number << "beyond the chain file's"
                         << shape.columns << "columns";
      continue;
    }
    const QString column = QString::number(label.number + 1);
    QString script = "set datafile separator ','; set encoding utf8;";
    script += "set terminal svg size " + QString::number(settings->plotWidth()) + "," +
              QString::number(settings->plotHeight()) + " dynamic background rgb 'white'; ";
    script += "set title " + singleQuoted(label.title) + " noenhanced;";
    script += "set ylabel 'Estimate'; set xlabel 'Iterations'; set key off; set grid; ";
    if (begin == 1) script += "set xrange[1:]; set xtics add; ";
    // For several chains the program's own loop joins path, chain number and ending, so i = 2
    // reads the file ending in `2.csv`; a single chain is named directly.
    if (chains <= 1) {
      script += "plot " + singleQuoted(path + "1.csv") + every + " using 1:" + column +
                " with lines lw 2 lt -1";
    } else {
      script += "plot for [i=1:" + QString::number(chains) + "] " + singleQuoted(path) +
                ".i.'.csv'" + every + " using 1:" + column + " with lines lw 1 lt i title 'Chain '.i;";
    }
    mScripts << script;
    mNumbers << label.number;
  }
  if (mScripts.isEmpty()) {
    // Nothing to draw: the batch ends at once, without starting the program.
    endBatch(0);
    return true;
  }
  runGnuplot();
  return true;
}

// There must be a script left at `next`, which is raised here so that `finished` can tell whether
// more follow. The SVG arrives on standard output and replaces the file named after the parameter
// number, not the index: a batch of parameters 1 and 4 writes `plot1.svg` and `plot4.svg`.
void GraphingEngine::runGnuplot() {
  const int index = next++;
  process->setStandardOutputFile(
      folder.path() + "/plot" + QString::number(mNumbers[index]) + ".svg", QIODevice::Truncate);
  process->start(mProgram, {QStringLiteral("-e"), mScripts[index]}, QIODevice::ReadWrite);
}

void GraphingEngine::finished(int exitCode) {
  if (!busy) return;
  if (next < mScripts.size()) {
    runGnuplot();
    return;
  }
  // The exit code passed on is that of the last run.
  endBatch(exitCode);
}

void GraphingEngine::endBatch(int exitCode) {
  // Cleared before the signal, so that a connected slot can start a new batch at once.
  busy = false;
  emit did_finish(exitCode);
}

void GraphingEngine::sendErr(const QString& vMessage) { emit did_sendErr(vMessage); }
