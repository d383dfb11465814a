// Script highlighting: opening a long script, one keystroke, and the
// command-word rule on a long failing line.
#include <benchmark/benchmark.h>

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
#include "studio_fixture.hpp"

namespace {

using studio_fixture::ensureApplication;
using studio_fixture::script;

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
  const auto previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  matchLine(state, R"re((\w+|\w+.\w+)+(?:(?!\n)\s+)?:(\s|$))re");
  qInstallMessageHandler(previous);
}
BENCHMARK(BM_CommandWordAsWritten)->Arg(18)->Unit(benchmark::kMicrosecond);

}  // namespace
