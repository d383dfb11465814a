// The trace plots of 100 parameters from 4 chains of 5,000 burn-in rows:
// the document window's plot pane draws them and saves every page into one
// PDF while a 10 ms timer ticks on the GUI thread. The baseline, timed in the
// same run, is the same 100 scripts run by the plotting program alone, one
// after the other.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "document/workspace.hpp"
#include "platform/dialogs.hpp"
#include "plots/graphing_engine.hpp"
#include "plots/plot_settings.hpp"
#include "studio_fixture.hpp"
#include "ui_workspace.h"

namespace {

constexpr int kParameters = 100;
constexpr int kChains = 4;
constexpr int kRows = 5000;
const QStringList kTraceFiles{"labels.dat", "burn1.csv", "burn2.csv", "burn3.csv", "burn4.csv"};

/// Trace files as the engine writes them: "%.10e" values, the iteration first.
bool writeTrace(const QString& folder) {
  QByteArray labels = "\"latent\" \"latent\" \"latent\" 0\n";
  for (int n = 1; n <= kParameters; ++n)
    labels += "\"y\" \"Beta\" \"x" + QByteArray::number(n) + "\" " + QByteArray::number(n) + "\n";
  QFile labelFile(folder + "/labels.dat");
  if (!labelFile.open(QIODevice::WriteOnly) || labelFile.write(labels) != labels.size()) return false;
  char value[32];
  for (int chain = 1; chain <= kChains; ++chain) {
    QByteArray rows;
    for (int r = 1; r <= kRows; ++r) {
      std::snprintf(value, sizeof value, "%.10e", double(r));
      rows += value;
      for (int n = 1; n <= kParameters; ++n) {
        std::snprintf(value, sizeof value, ",%.10e", n + std::sin(0.37 * r * chain + n));
        rows += value;
      }
      rows += '\n';
    }
    QFile file(folder + "/burn" + QString::number(chain) + ".csv");
    if (!file.open(QIODevice::WriteOnly) || file.write(rows) != rows.size()) return false;
  }
  return true;
}

/// The scripts the plot pane would run on `folder`.
QStringList scriptsFor(const QString& folder) {
  PlotSettings settings;
  GraphingEngine engine(nullptr, folder);
  if (!engine.createGraphs(QStringLiteral("burn"), &settings)) return {};
  return engine.scripts();  // the batch it started is stopped with the engine
}

/// The scripts run by the plotting program alone, one after the other; seconds.
double aloneSeconds(const QString& folder, const QStringList& scripts) {
  const QString program = GraphingEngine::plottingProgram();
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < scripts.size(); ++i) {
    QProcess run;
    run.setStandardOutputFile(folder + "/alone" + QString::number(i + 1) + ".svg");
    run.start(program, {QStringLiteral("-e"), scripts[i]});
    if (!run.waitForFinished(-1) || run.exitCode() != 0) return -1;
  }
  return clock.nsecsElapsed() / 1e9;
}

void BM_DrawAndSaveAllTracePlots(benchmark::State& state) {
  studio_fixture::ensureApplication();
  QTemporaryDir fixture;
  if (!writeTrace(fixture.path())) {
    state.SkipWithError("cannot write the trace files");
    return;
  }
  const QStringList scripts = scriptsFor(fixture.path());
  if (scripts.size() != kParameters) {
    state.SkipWithError("no scripts for the trace files");
    return;
  }
  double drawSeconds = 0, alone = 0, drawGap = 0, saveGap = 0, saveSeconds = 0;
  for (auto _ : state) {
    Workspace window;
    window.resize(1100, 800);
    window.show();
    studio_fixture::longestTickGap([] { return false; }, 300);  // the first paint is no part of it
    for (const QString& name : kTraceFiles)
      QFile::copy(fixture.filePath(name), window.mTempDir->filePath(name));

    bool shown = false;
    QObject::connect(&window, &Workspace::graphs_done, [&] { shown = true; });
    QElapsedTimer clock;
    clock.start();
    window.on_plot(true);
    drawGap = std::max(drawGap, studio_fixture::longestTickGap([&] { return shown; }, 600000));
    drawSeconds += clock.nsecsElapsed() / 1e9;
    if (!shown) {
      state.SkipWithError("the drawing did not end");
      return;
    }

    dialogs::Script answers;
    const QString pdf = fixture.filePath("all.pdf");
    answers.answers << dialogs::Answer::chosen(pdf);
    bool saved = false;
    QTimer::singleShot(0, [&] {
      QElapsedTimer save;
      save.start();
      window.on_tb_saveAll_plot_clicked();
      saveSeconds += save.nsecsElapsed() / 1e9;
      saved = true;
    });
    saveGap = std::max(saveGap, studio_fixture::longestTickGap([&] { return saved; }, 600000));
    if (!saved || QFileInfo(pdf).size() == 0) {
      state.SkipWithError("the PDF was not written");
      return;
    }
    QFile::remove(pdf);

    alone += aloneSeconds(fixture.path(), scripts);
  }
  const double n = double(state.iterations());
  state.counters["draw_s"] = drawSeconds / n;
  state.counters["gnuplot_alone_s"] = alone / n;
  state.counters["draw_ratio"] = drawSeconds / alone;
  state.counters["save_all_s"] = saveSeconds / n;
  state.counters["draw_max_gap_ms"] = drawGap;
  state.counters["save_max_gap_ms"] = saveGap;
}
BENCHMARK(BM_DrawAndSaveAllTracePlots)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
