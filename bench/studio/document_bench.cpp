// Opening a document: a 5,000-line script with its 2 MB output file in a
// new document window until both are shown and highlighted, against reading
// the two files whole.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <memory>

#include "document/workspace.hpp"
#include "editor/w_syntax_editor.hpp"
#include "studio_fixture.hpp"
#include "ui_workspace.h"

namespace {

// One outcome's part of a report, as the engine lays it out: headings,
// rulers, the outcome line, a table and the message prefixes.
QString reportBlock(int n) {
  const QString ruler(75, '-');
  return ruler + "\nBYGROUP: " + QString::number(n) + "\n" + ruler +
         "\n\nOUTCOME MODEL ESTIMATES:\n\n"
         "  Summaries based on 10000 iterations using 2 chains.\n\n\n"
         "Outcome Variable:  math\n\n"
         "Parameters                            Median     StdDev       2.5%      97.5%       "
         "ChiSq     PValue\n"
         "                                   ------------------------------------------------"
         "-------------------\n\n"
         "Variances:\n"
         "  L2 : Var(Intercept)                 7.658      2.969      3.888     15.255         "
         "---        ---\n"
         "  Residual Var.                      33.396      2.213     29.457     38.171         "
         "---        ---\n\n"
         "Coefficients:\n"
         "  Intercept                          50.043      0.636     48.797     51.302    "
         "6182.812      0.000\n"
         "  ses                                 2.908      0.271      2.370      3.427     "
         "115.488      0.000\n"
         "  female                             -2.021      0.512     -3.021     -1.013      "
         "15.577      0.000\n\n"
         "WARNING: The potential scale reduction of one parameter exceeds 1.05.\n"
         "         Consider more iterations.\n"
         "  NOTE: Intercept is the mean of math where the predictors are zero.\n\n";
}

struct Pair {
  QTemporaryDir folder;
  QString script;
  QString output;
};

const Pair& pair() {
  static Pair files = [] {
    Pair p;
    p.script = p.folder.filePath("long.imp");
    p.output = p.folder.filePath("long.velto-out");
    QFile script(p.script);
    script.open(QIODevice::WriteOnly);
    script.write(studio_fixture::script(5000).toUtf8());
    QByteArray report;
    for (int n = 1; report.size() < 2 * 1024 * 1024; ++n) report += reportBlock(n).toUtf8();
    QFile output(p.output);
    output.open(QIODevice::WriteOnly);
    output.write(report);
    return p;
  }();
  return files;
}

// Whether the last line of `pane` that holds `marker` has its formats: the
// highlighter reached the end of the text.
bool highlightedToTheEnd(const QTextEdit* pane, const QString& marker) {
  QTextCursor end(pane->document());
  end.movePosition(QTextCursor::End);
  const QTextBlock line = pane->document()->find(marker, end, QTextDocument::FindBackward).block();
  return line.isValid() && !line.layout()->formats().isEmpty();
}

void BM_OpenScriptWithOutput(benchmark::State& state) {
  studio_fixture::ensureApplication();
  const Pair& files = pair();
  for (auto _ : state) {
    auto window = std::make_unique<Workspace>();
    window->resize(1000, 700);
    window->on_open(files.script);
    window->show();
    // The highlighters' first pass and the first paint wait for the event loop.
    QCoreApplication::processEvents();
    state.PauseTiming();
    if (!highlightedToTheEnd(window->ui->te_Out, "OUTCOME MODEL ESTIMATES:") ||
        !highlightedToTheEnd(window->ui->te_SyntaxEditor, "DATA:"))
      state.SkipWithError("not highlighted to the end");
    window.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenScriptWithOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: both files read whole and decoded.
void BM_ReadBothFiles(benchmark::State& state) {
  studio_fixture::ensureApplication();
  const Pair& files = pair();
  for (auto _ : state) {
    for (const QString& path : {files.script, files.output}) {
      QFile file(path);
      file.open(QIODevice::ReadOnly | QIODevice::Text);
      benchmark::DoNotOptimize(QString::fromUtf8(file.readAll()).size());
    }
  }
}
BENCHMARK(BM_ReadBothFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
