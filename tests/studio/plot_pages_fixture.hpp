#ifndef VELTO_TESTS_STUDIO_PLOT_PAGES_FIXTURE_HPP
#define VELTO_TESTS_STUDIO_PLOT_PAGES_FIXTURE_HPP

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include "plots/graphing_engine.hpp"
#include "plots/plot_settings.hpp"
#include "settings_fixture.hpp"
#include "support/hang_limit.hpp"

namespace plot_pages_fixture {

/// "plot1.svg" to "plot" + count + ".svg".
inline QStringList plotNames(int count) {
  QStringList names;
  for (int n = 1; n <= count; ++n) names << "plot" + QString::number(n) + ".svg";
  return names;
}

/// The trace files of a run with `count` parameters into `folder`: one chain
/// of 30 rows, labels written last parameter first.
inline bool writeTrace(const QString& folder, int count) {
  QByteArray labels = "\"latent\" \"latent\" \"latent\" 0\n";
  for (int n = count; n >= 1; --n)
    labels += "\"y\" \"Beta\" \"x" + QByteArray::number(n) + "\" " + QByteArray::number(n) + "\n";
  QByteArray chain;
  for (int r = 1; r <= 30; ++r) {
    chain += QByteArray::number(r);
    for (int n = 1; n <= count; ++n) chain += "," + QByteArray::number((r * n) % 11);
    chain += "\n";
  }
  return settings_fixture::writeFile(folder + "/labels.dat", labels) &&
         settings_fixture::writeFile(folder + "/burn1.csv", chain);
}

/// Draws `count` pages with the real plotting program into `folder` from the
/// trace files of `writeTrace` and gives every page the same written time.
/// Needs the plot settings of the store.
inline bool drawPages(const QString& folder, int count) {
  if (!writeTrace(folder, count)) return false;
  PlotSettings settings;
  GraphingEngine engine(nullptr, folder);
  QSignalSpy done(&engine, &GraphingEngine::did_finish);
  if (!engine.createGraphs("burn", &settings) || !done.wait(testing_support::kHangMs)) return false;
  const QDateTime tie = QDateTime::currentDateTime().addSecs(-60);
  for (const QString& name : plotNames(count)) {
    QFile page(folder + "/" + name);
    if (!page.open(QIODevice::ReadWrite) || !page.setFileTime(tie, QFileDevice::FileModificationTime))
      return false;
  }
  return true;
}

}  // namespace plot_pages_fixture

#endif
