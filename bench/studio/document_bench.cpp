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
    for (int n = 1; report.size() < 2 * 1024 * 1024; ++n) report += studio_fixture::reportBlock(n).toUtf8();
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
