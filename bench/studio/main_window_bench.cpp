// The main window: built and shown as the program starts it, against a bare
// main window shown in the same run; and twenty scripts opened at once.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMdiArea>
#include <QTemporaryDir>
#include <memory>

#include "shell/main_window.hpp"
#include "studio_fixture.hpp"

namespace {

// Showing a window leaves its first paint to the event loop, so the events are run here to bring
// that work into the timed span.
void showAndSettle(QWidget& window) {
  window.show();
  QCoreApplication::processEvents();
}

void BM_MainWindowShown(benchmark::State& state) {
  studio_fixture::ensureApplication();
  for (auto _ : state) {
    auto window = std::make_unique<MainWindow>();
    showAndSettle(*window);
    state.PauseTiming();
    // Destruction is untimed, and events it leaves behind are run before the clock restarts, so
    // that they are not charged to the next pass.
    window.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MainWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: an empty main window of the toolkit.
void BM_BareMainWindowShown(benchmark::State& state) {
  studio_fixture::ensureApplication();
  for (auto _ : state) {
    auto window = std::make_unique<QMainWindow>();
    window->resize(1000, 700);
    showAndSettle(*window);
    state.PauseTiming();
    window.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareMainWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenTwentyScripts(benchmark::State& state) {
  studio_fixture::ensureApplication();
  QTemporaryDir folder;
  QStringList paths;
  // Each QFile closes at the end of its pass, so the script is flushed to disk before the window
  // opens it.
  for (int i = 0; i < 20; ++i) {
    const QString path = folder.filePath(QStringLiteral("script%1.imp").arg(i));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) state.SkipWithError("cannot write a script");
    file.write(studio_fixture::script(200).toUtf8());
    paths << path;
  }
  // One window serves all passes, so each pass has to leave the document area empty again;
  // leftovers would push the next count above 20.
  MainWindow window;
  showAndSettle(window);
  for (auto _ : state) {
    for (const QString& path : paths) window.on_open(path);
    QCoreApplication::processEvents();
    state.PauseTiming();
    if (window.documentArea()->subWindowList().size() != 20)
      state.SkipWithError("not twenty windows");
    window.documentArea()->closeAllSubWindows();
    // Outside a running event loop processEvents() does not carry out deleteLater() requests, so
    // the deferred deletions are sent explicitly, with nullptr meaning for all receivers. Without
    // this, closed document windows could pile up from pass to pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenTwentyScripts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
