// Applying the preferences with ten document windows open, each a 5,000-line
// script with a 5,000-line output, until every editor and output pane has
// re-highlighted, against ten applies with one such window open: each window
// does its work once per apply.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <memory>
#include <vector>

#include "document/workspace.hpp"
#include "editor/w_syntax_editor.hpp"
#include "studio_fixture.hpp"
#include "ui_workspace.h"

namespace {

constexpr int kLines = 5000;
constexpr int kWindows = 10;

struct Files {
  QTemporaryDir folder;
  QString script;
};

const Files& files() {
  static Files f = [] {
    Files p;
    p.script = p.folder.filePath("long.imp");
    QFile script(p.script);
    script.open(QIODevice::WriteOnly);
    script.write(studio_fixture::script(kLines).toUtf8());
    QStringList report;
    for (int n = 1; report.size() < kLines; ++n)
      report += studio_fixture::reportBlock(n).split('\n');
    QFile output(p.folder.filePath("long.velto-out"));
    output.open(QIODevice::WriteOnly);
    output.write(report.mid(0, kLines).join('\n').toUtf8());
    return p;
  }();
  return f;
}

std::vector<std::unique_ptr<Workspace>> openWindows(int n) {
  std::vector<std::unique_ptr<Workspace>> windows;
  for (int i = 0; i < n; ++i) {
    windows.push_back(std::make_unique<Workspace>());
    windows.back()->on_open(files().script);
    windows.back()->resize(1000, 700);
    windows.back()->show();
  }
  QCoreApplication::processEvents();
  return windows;
}

// The last coloured line of each pane of `window`: its formats are dropped
// before an apply, so that only a new pass of the highlighters brings them
// back.
std::vector<QTextBlock> lastColoured(const Workspace& window) {
  std::vector<QTextBlock> lines;
  for (const QTextDocument* document :
       {window.ui->te_SyntaxEditor->document(), window.ui->te_Out->document()}) {
    QTextBlock line = document->lastBlock();
    while (line.isValid() && line.layout()->formats().isEmpty()) line = line.previous();
    lines.push_back(line);
  }
  return lines;
}

void dropFormats(const std::vector<QTextBlock>& lines) {
  for (const QTextBlock& line : lines)
    if (line.isValid()) line.layout()->clearFormats();
}

bool rehighlighted(const std::vector<QTextBlock>& lines) {
  for (const QTextBlock& line : lines)
    if (!line.isValid() || line.layout()->formats().isEmpty()) return false;
  return true;
}

// The Preferences window's Apply, as it reaches the open windows, timed
// alone; `lines` must have their formats back afterwards.
void timedApply(benchmark::State& state, const std::vector<QTextBlock>& lines) {
  state.PauseTiming();
  dropFormats(lines);
  state.ResumeTiming();
  emit gCSettings.do_apply();
  QCoreApplication::processEvents();
  state.PauseTiming();
  if (!rehighlighted(lines)) state.SkipWithError("a pane not re-highlighted");
  state.ResumeTiming();
}

void BM_ApplyTenWindows(benchmark::State& state) {
  studio_fixture::ensureApplication();
  auto windows = openWindows(kWindows);
  std::vector<QTextBlock> lines;
  for (const auto& window : windows)
    for (const QTextBlock& line : lastColoured(*window)) lines.push_back(line);
  for (auto _ : state) timedApply(state, lines);
}
BENCHMARK(BM_ApplyTenWindows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: ten re-highlights of one such window.
void BM_TenAppliesOneWindow(benchmark::State& state) {
  studio_fixture::ensureApplication();
  auto windows = openWindows(1);
  const std::vector<QTextBlock> lines = lastColoured(*windows.front());
  for (auto _ : state) {
    for (int i = 0; i < kWindows; ++i) timedApply(state, lines);
  }
}
BENCHMARK(BM_TenAppliesOneWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
