// A document window while the fake engine streams 10,000 progress lines as
// fast as it can and the editor takes a typed key every 15 ms: the longest
// gap between the ticks of a 10 ms timer on the GUI thread, against the same
// timer and typing without a child in the same run, and how long after the
// engine's last write every line is in the output pane.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

#include "document/workspace.hpp"
#include "studio_fixture.hpp"
#include "ui_workspace.h"

namespace {

constexpr int kLines = 10000;

qint64 steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

/// Ticks a 10 ms timer and types into the editor until `done` holds or
/// `limitMs` passed; gives the longest gap between two ticks in ms.
double longestTickGap(Workspace& window, const std::function<bool()>& done, int limitMs) {
  QTimer typing;
  QObject::connect(&typing, &QTimer::timeout, [&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(window.ui->te_SyntaxEditor, &press);
    QApplication::sendEvent(window.ui->te_SyntaxEditor, &release);
  });
  typing.start(15);
  return studio_fixture::longestTickGap(done, limitMs);
}

void BM_StreamWhileTyping(benchmark::State& state) {
  studio_fixture::ensureApplication();
  QTemporaryDir folder;
  const QString script = folder.filePath("stream.imp");
  {
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly) || file.write("fake lines 10000\n") < 0) {
      state.SkipWithError("cannot write the script");
      return;
    }
  }
  double gap = 0, baselineGap = 0, shownAfter = 0;
  for (auto _ : state) {
    // Without an output file the stream stays in the pane at the end, as
    // it came.
    QFile::remove(folder.filePath("stream.velto-out"));
    Workspace window;
    window.on_open(script);
    window.resize(900, 700);
    window.show();
    // The window's first paint is no part of either measurement.
    longestTickGap(
        window, [] { return false; }, 300);

    baselineGap = std::max(baselineGap, longestTickGap(
                                            window, [] { return false; }, 1000));

    bool finished = false;
    qint64 shown = 0;
    QObject::connect(&window, &Workspace::process_finished, [&] { finished = true; });
    QObject::connect(&window.mProcess, &ProcessHandling::did_sendOut, [&] {
      if (!shown && window.ui->te_Out->document()->blockCount() > kLines)
        shown = steadyNanoseconds();
    });
    window.clearOutput();
    window.mProcess.start(VELTO_FAKE_ENGINE, script, folder.filePath("stream.velto-out"));
    gap = std::max(gap, longestTickGap(
                            window, [&] { return finished; }, 30000));
    QFile last(script + ".last");
    if (!finished || !shown || !last.open(QIODevice::ReadOnly)) {
      state.SkipWithError("the stream did not end with every line shown");
      return;
    }
    shownAfter = std::max(shownAfter, (shown - last.readAll().toLongLong()) / 1e6);
  }
  state.counters["max_gap_ms"] = gap;
  state.counters["baseline_max_gap_ms"] = baselineGap;
  state.counters["shown_after_last_write_ms"] = shownAfter;
}
BENCHMARK(BM_StreamWhileTyping)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
