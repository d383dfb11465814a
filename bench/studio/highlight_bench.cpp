// Script highlighting: opening a long script, one keystroke, and the
// command-word rule on a long failing line.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextDocumentLayout>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>

#include "editor/script_highlighter.hpp"
#include "editor/script_patterns.hpp"
#include "settings/c_settings.hpp"

namespace {

// The documents need an application object; the settings are read, never written.
void ensureApplication() {
  static std::unique_ptr<QApplication> application;
  if (application) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "highlight_bench";
  static char* argv[] = {name, nullptr};
  application = std::make_unique<QApplication>(argc, argv);
  gCSettings.loadSettings();
}

// A script of `lines` lines that exercises every rule of an engine script.
QString script(int lines) {
  const QStringList block{
      "#! velto",
      "# A two-level regression with a random intercept.",
      "DATA: first.dat;",
      "VARIABLES: school ses female math x1 x2 x3 y1 y2 y3;",
      "CLUSTERID: school;",
      "MISSING: -999;",
      "FIXED: ses female;",
      "CENTER: groupmean = ses; grandmean = x1 x2;",
      "MODEL: math ~ ses female x1@x2 | 1 + ses;",
      "  y1 ~ x1 + x2 + x3 | 1;  # the first outcome",
      "  y2 <-> y3; y3 -> y1; x3 <- x2;",
      "PARAMETERS: beta1 = 2.5 * (x1 - .5) / 3; beta2 := beta1 ^ 2;",
      "WALDTEST: beta1 = 0 and beta2 = 0 or beta1 > -1.25;",
      "TRANSFORM: lx = log(x1 + 1); sx = x2 * x2;",
      "SEED: 90291;",
      "BURN: 1000;",
      "ITERATIONS: 10000;",
      "CHAINS: 4;",
      "NIMPS: 20;",
      "SAVE: stacked = first_imps.dat; separate = \"imp*.dat\";",
      "OPTIONS: savelatent labels;",
      "OUTPUT: summary;",
      "PLOT: trace posterior;",
      "Some free text: with colons, numbers 1 2 3 and \"quotes\" !",
      ""};
  QStringList text;
  while (text.size() < lines) text << block;
  return text.mid(0, lines).join('\n');
}

QTextDocument* newDocument() {
  auto* document = new QTextDocument;
  document->setDocumentLayout(new QPlainTextDocumentLayout(document));
  return document;
}

// Loading 5,000 lines into a document, without and with the highlighter.
void BM_OpenScript(benchmark::State& state) {
  ensureApplication();
  const bool highlighted = state.range(0) != 0;
  const QString text = script(5000);
  for (auto _ : state) {
    std::unique_ptr<QTextDocument> document(newDocument());
    if (highlighted) new SyntaxHighlighter(document.get());
    document->setPlainText(text);
    benchmark::DoNotOptimize(document->lastBlock().layout()->formats().size());
  }
  state.SetLabel(highlighted ? "highlighted" : "plain");
}
BENCHMARK(BM_OpenScript)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One character typed into the middle of the highlighted script; the
// deletion that restores it is not timed.
void BM_Keystroke(benchmark::State& state) {
  ensureApplication();
  std::unique_ptr<QTextDocument> document(newDocument());
  new SyntaxHighlighter(document.get());
  document->setPlainText(script(5000));
  QTextCursor cursor(document->findBlockByNumber(2508));  // a MODEL line
  cursor.movePosition(QTextCursor::EndOfBlock);
  for (auto _ : state) {
    cursor.insertText("x");
    state.PauseTiming();
    cursor.deletePreviousChar();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);

int countMatches(const QRegularExpression& pattern, const QString& line) {
  int count = 0;
  for (QRegularExpressionMatchIterator it = pattern.globalMatch(line); it.hasNext(); it.next())
    ++count;
  return count;
}

// `state.range(0)` word characters followed by "!:x", on which the command
// word never matches.
QString failingLine(int words) { return QString(words, 'a') + "!:x"; }

void matchLine(benchmark::State& state, const QString& pattern) {
  ensureApplication();
  const QRegularExpression expression(pattern);
  expression.optimize();
  const QString line = failingLine(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(countMatches(expression, line));
}

void BM_CommandWord(benchmark::State& state) { matchLine(state, script_patterns::kCommandWord); }
BENCHMARK(BM_CommandWord)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The yardstick: one global \w+ over the same line.
void BM_WordRuns(benchmark::State& state) { matchLine(state, R"re(\w+)re"); }
BENCHMARK(BM_WordRuns)->Arg(10000)->Unit(benchmark::kMicrosecond);

// For the record: the command-word pattern as first written, which gives up
// at the match limit.
void BM_CommandWordAsWritten(benchmark::State& state) {
  const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&,
                                                  const QString&) {});
  matchLine(state, R"re((\w+|\w+.\w+)+(?:(?!\n)\s+)?:(\s|$))re");
  qInstallMessageHandler(previous);
}
BENCHMARK(BM_CommandWordAsWritten)->Arg(18)->Unit(benchmark::kMicrosecond);

}  // namespace
