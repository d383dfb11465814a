#ifndef VELTO_BENCH_STUDIO_STUDIO_FIXTURE_HPP
#define VELTO_BENCH_STUDIO_STUDIO_FIXTURE_HPP

// What the studio benchmarks share: the application object and a long script.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

#include "settings/c_settings.hpp"

namespace studio_fixture {

// Documents and windows need an application object, offscreen unless the
// caller chose a platform; the settings are read, never written.
inline void ensureApplication() {
  static std::unique_ptr<QApplication> application;
  if (application) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "studio_bench";
  static char* argv[] = {name, nullptr};
  application = std::make_unique<QApplication>(argc, argv);
  gCSettings.loadSettings();
}

// Runs the event loop with a 10 ms timer ticking until `done` holds or
// `limitMs` passed; gives the longest gap between two ticks in ms.
inline double longestTickGap(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  qint64 longest = 0;
  QEventLoop loop;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    last = now;
    if (done() || now / 1000000 > limitMs) loop.quit();
  });
  tick.start(10);
  loop.exec();
  return longest / 1e6;
}

// A script of `lines` lines that exercises every rule of an engine script.
inline QString script(int lines) {
  const QStringList block{"#! velto",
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

// One outcome's part of a report, as the engine lays it out: headings,
// rulers, the outcome line, a table and the message prefixes.
inline QString reportBlock(int n) {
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

}  // namespace studio_fixture

#endif
