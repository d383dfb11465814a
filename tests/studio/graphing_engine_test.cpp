// Trace-plot generation: titles from the engine's label lines, tied to the
// parameter's number; the plotting scripts; the batch's end, also when it
// cannot draw; and the pages the real plotting program writes.
#include "plots/graphing_engine.hpp"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <random>

#include "platform/program_folder.hpp"
#include "plots/plot_settings.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "support/hang_limit.hpp"

using namespace settings_fixture;

namespace {

// The number is left out because it follows from the place in kTitles: the first entry is
// parameter 1. titleLines adds it to the line and expectedTitle to the title.
struct TitleCase {
  const char* line;  // the quoted fields, without the number
  const char* title;
};

// Label lines in the kinds the engine's label writer names, one per rule.
const TitleCase kTitles[] = {
    {R"L("math" "Beta" "Intercept")L", "MATH intercept"},
    {R"L("math" "Beta" "ses")L", "MATH regressed on SES"},
    {R"L("math" "Standardized Beta" "ses")L", "MATH regressed on (standardized) SES"},
    {R"L("y" "Odds Ratio" "x")L", "Y regressed on (odds ratio) X"},
    {R"L("math" "R2" "Coefficients")L", "MATH: Proportion of variance explained by Coefficients"},
    {R"L("y" "Level-2" "#1 ~ x")L", "Y#1 regressed on X at level-2"},
    {R"L("y" "Level-2" "Var(#2)")L", "Y#2 level-2 residual variance"},
    {R"L("y" "Level-2" "Cov(#1,#2)")L", "Level-2 residual covariance between Y#1 and Y#2"},
    {R"L("y" "Level-2" "ses")L", "Y regressed on SES at level-2"},
    {R"L("y" "Level-3" "Residual Var.")L", "Y level-3 residual variance"},
    {R"L("math" "Variance" "L2 Intercept (i)")L", "MATH level-2 intercept variance"},
    {R"L("math" "Variance" "L3 Intercept (i)")L", "MATH level-3 intercept variance"},
    {R"L("math" "Variance" "Residual Var.")L", "MATH residual variance"},
    {R"L("y" "Variance" "L2 (i), ses")L", "Y level-2 covariance between intercept and SES"},
    {R"L("y" "Variance" "L3 ses, female")L", "Y level-3 covariance between SES and FEMALE"},
    {R"L("y" "Variance" "L2 ses")L", "Y level-2 slope variance of SES"},
    {R"L("y" "Variance" "odd")L", "Y Variance odd"},
    {R"L("ses" "Grand Mean" "Grand Mean")L", "SES grand mean"},
    {R"L("race" "Grand Mean#2" "Grand Mean#2")L", "RACE#2 grand mean"},
    {R"L("y" "Threshold" "T1 2")L", "Y threshold 2"},
    {R"L("r.y.x" "r.y.x" "r.y.x")L", "R.Y.X"},
    {R"L("  two   words " "Transform" "x")L", "TWO WORDS"},
};
constexpr int kParameters = static_cast<int>(std::size(kTitles));

// bIter and eIter are the first and last row to plot and nchain the limit on chains; -1 stands for
// no limit.
QVariantMap plotDefaults(int bIter, int eIter, int nchain) {
  return {{"openGl", false}, {"autoPlot", true}, {"bIter", bIter}, {"eIter", eIter},
          {"nchain", nchain}, {"width", 900},    {"height", 400},  {"dType", 0}};
}

/// `chains` chain files of `rows` rows with `parameters` parameter columns.
void writeChains(const QString& folder, int chains, int rows, int parameters) {
  // Chains count from 1, so the files are burn1.csv, burn2.csv and so on. With 0 rows the files
  // are still written, but empty.
  for (int c = 1; c <= chains; ++c) {
    QByteArray text;
    for (int r = 1; r <= rows; ++r) {
      // The row number takes the first column, so parameter p stands in column p + 1.
      text += QByteArray::number(r) + ".0000000000e+00";
      // Chain 2, parameter 3, row 8 gives 2 * 3 + 8 % 7 = 7, written as 7.5e+00: values differ
      // between chains and parameters and repeat after seven rows.
      for (int p = 1; p <= parameters; ++p) text += "," + QByteArray::number(c * p + r % 7) + ".5e+00";
      text += '\n';
    }
    QVERIFY(writeFile(folder + "/burn" + QString::number(c) + ".csv", text));
  }
}

void writeLabels(const QString& folder, const QList<QByteArray>& lines) {
  // A line with number 0 comes first and must not become a label; the tests count just the lines
  // they pass in.
  QByteArray text = "\"latent\" \"latent\" \"latent\" 0\n";
  for (const QByteArray& line : lines) text += line + '\n';
  QVERIFY(writeFile(folder + "/labels.dat", text));
}

QList<QByteArray> titleLines() {
  QList<QByteArray> lines;
  for (int n = 1; n <= kParameters; ++n)
    lines << QByteArray(kTitles[n - 1].line) + ' ' + QByteArray::number(n);
  return lines;
}

// The line feed splits the title in two, which the drawn page shows as two separate texts.
QString expectedTitle(int n) { return QString(kTitles[n - 1].title) + "\nParameter " + QString::number(n); }

/// Runs a batch to its end; false when it did not end in time.
bool finish(GraphingEngine& engine, QSignalSpy& done) {
  // A batch that has already ended sends no further signal, so waiting for one would last until
  // the time limit. The spy has to exist before createGraphs, or the signal could be missed.
  return engine.isBusy() ? done.wait(testing_support::kHangMs) : true;
}

}  // namespace

// The tests follow one path: write a label file and chain files into a folder, build a
// GraphingEngine on it, start a batch with createGraphs, then compare labels, scripts and pages.
// The engine runs the batch on its own after that call, so a test waits with finish before its
// folder is deleted.
class GraphingEngineTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded); }
  void init() {
    clearStore();
    // The whole run and all chains, unless a test stores something else before it makes its
    // PlotSettings.
    gCSettings.setPlotSettings(plotDefaults(1, -1, -1));
  }

  void titlesFollowTheNumbersWhateverTheLineOrder() {
    QList<QByteArray> lines = titleLines();
    for (bool shuffled : {false, true}) {
      QTemporaryDir folder;
      // A fixed seed gives the same order on each run, so a failure can be repeated. The numbers
      // move with their lines, and the labels must still come out sorted by number.
      if (shuffled) std::shuffle(lines.begin(), lines.end(), std::mt19937(7));
      writeLabels(folder.path(), lines);
      writeChains(folder.path(), 1, 3, kParameters);
      GraphingEngine engine(nullptr, folder.path());
      QCOMPARE(engine.labels().size(), kParameters);
      for (int n = 1; n <= kParameters; ++n) {
        QCOMPARE(engine.labels()[n - 1].number, n);
        QCOMPARE(engine.labels()[n - 1].title, expectedTitle(n));
      }
      PlotSettings settings;
      QSignalSpy done(&engine, &GraphingEngine::did_finish);
      QVERIFY(engine.createGraphs("burn", &settings));
      QCOMPARE(engine.scripts().size(), kParameters);
      // Parameter 1 is drawn from column 2, as column 1 holds the iteration. With one chain file
      // the command ends right after the line style.
      for (int n = 1; n <= kParameters; ++n)
        QVERIFY2(engine.scripts()[n - 1].endsWith(" using 1:" + QString::number(n + 1) +
                                                  " with lines lw 2 lt -1"),
                 qPrintable(engine.scripts()[n - 1]));
      QVERIFY(finish(engine, done));
    }
  }

  void unusableLabelLinesAreSkipped() {
    QTemporaryDir folder;
    // Dropped in turn are a line with two quoted fields, one without a number, one with "2x", the
    // second line numbered 2, the one numbered 0 and the empty one. Left are 2, 3 and 4; the first
    // line with number 2 wins, so its title names X and not Z.
    writeLabels(folder.path(), {R"L("y" "Beta" 1)L", R"L("y" "Beta" "x")L", R"("y" "Beta" "x" 2x)",
                                R"L("y" "Beta" "x" 2)L", R"L("y" "Beta" "z" 2)L", R"("y" "Beta" "w" 0)",
                                R"L("y" "R2" "" 3)L", R"L("y" "Beta" "v" 4)L", ""});
    // Three parameters make four columns, while parameter 4 would need column 5: it keeps its
    // label but gets no script, so two scripts remain.
    writeChains(folder.path(), 1, 3, 3);
    GraphingEngine engine(nullptr, folder.path());
    QCOMPARE(engine.labels().size(), 3);
    QCOMPARE(engine.labels()[0].title, QStringLiteral("Y regressed on X\nParameter 2"));
    // The third field of this line is empty; the title then ends at "by", with no blank left over.
    QCOMPARE(engine.labels()[1].title,
             QStringLiteral("Y: Proportion of variance explained by\nParameter 3"));
    QCOMPARE(engine.labels()[2].number, 4);
    // Parameter 4 has no column in chain files of three parameters.
    PlotSettings settings;
    QSignalSpy done(&engine, &GraphingEngine::did_finish);
    QVERIFY(engine.createGraphs("burn", &settings));
    QCOMPARE(engine.scripts().size(), 2);
    QVERIFY(finish(engine, done));
  }

  void scripts_data() {
    QTest::addColumn<int>("chainFiles");
    QTest::addColumn<QVariantMap>("plot");
    QTest::addColumn<QString>("command");  // after the common head
    // "F/" stands for the folder, which is not known until the test runs; `scripts` puts the real
    // path in before it compares.
    const QString head = "set datafile separator ','; set encoding utf8;set terminal svg size "
                         "900,400 dynamic background rgb 'white'; set title 'Y intercept\n"
                         "Parameter 1' noenhanced;set ylabel 'Estimate'; set xlabel 'Iterations'; "
                         "set key off; set grid; ";
    // Part of the command just when the plot starts at row 1; the rows that start later go
    // straight from the head to the plot.
    const QString range = "set xrange[1:]; set xtics add; ";
    // One chain names its file directly and has a thick line without a title.
    QTest::newRow("one chain, every row")
        << 1 << plotDefaults(1, -1, -1)
        << head + range + "plot 'F/burn1.csv' using 1:2 with lines lw 2 lt -1";
    // Several chains become a loop in the plotting program, which builds the file names from i and
    // gives each chain its own line type and title.
    QTest::newRow("chains, every row")
        << 4 << plotDefaults(1, -1, -1)
        << head + range +
               "plot for [i=1:4] 'F/burn'.i.'.csv' using 1:2 with lines lw 1 lt i title 'Chain '.i;";
    // The program counts points from 0, so rows 1 to 500 become ::0::499.
    QTest::newRow("one chain, stop 500")
        << 1 << plotDefaults(1, 500, -1)
        << head + range + "plot 'F/burn1.csv' every ::0::499 using 1:2 with lines lw 2 lt -1";
    // Start row 3 becomes ::2, with no end given. The limit of 2 stops the loop at the second of
    // four chain files.
    QTest::newRow("chains limited to 2, from 3")
        << 4 << plotDefaults(3, -1, 2)
        << head + "plot for [i=1:2] 'F/burn'.i.'.csv' every ::2 using 1:2 with lines lw 1 lt i "
                  "title 'Chain '.i;";
    // The limit of 9 is cut to the two files that exist, and rows 3 to 700 become ::2::699.
    QTest::newRow("chain limit above the run's")
        << 2 << plotDefaults(3, 700, 9)
        << head + "plot for [i=1:2] 'F/burn'.i.'.csv' every ::2::699 using 1:2 with lines lw 1 "
                  "lt i title 'Chain '.i;";
    // The files have 1000 rows, and a start that is not below that count is dropped: the command
    // is the same as for a start at 1, with the range settings.
    QTest::newRow("start at the row count falls back to 1")
        << 1 << plotDefaults(1000, -1, -1)
        << head + range + "plot 'F/burn1.csv' using 1:2 with lines lw 2 lt -1";
    // A stop that reaches the row count needs no end in the command, so ::1, from row 2 on, is all
    // that remains.
    QTest::newRow("stop at the row count falls back to the last")
        << 1 << plotDefaults(2, 1000, -1)
        << head + "plot 'F/burn1.csv' every ::1 using 1:2 with lines lw 2 lt -1";
    QTest::newRow("a gap in the chain files ends the chains")
        << -3 << plotDefaults(1, -1, -1)
        << head + range +
               "plot for [i=1:2] 'F/burn'.i.'.csv' using 1:2 with lines lw 1 lt i title 'Chain '.i;";
  }
  void scripts() {
    QFETCH(int, chainFiles);
    QFETCH(QVariantMap, plot);
    QFETCH(QString, command);
    QTemporaryDir folder;
    writeLabels(folder.path(), {R"L("y" "Beta" "Intercept" 1)L"});
    // The fallback rows of the table depend on these 1000 rows; another count here changes what
    // they test.
    writeChains(folder.path(), std::abs(chainFiles), 1000, 1);
    if (chainFiles < 0) QVERIFY(QFile::remove(folder.filePath("burn3.csv")));
    // The row's values reach the engine through the stored settings, so they are stored before
    // PlotSettings is made.
    gCSettings.setPlotSettings(plot);
    PlotSettings settings;
    GraphingEngine engine(nullptr, folder.path());
    QSignalSpy done(&engine, &GraphingEngine::did_finish);
    QVERIFY(engine.createGraphs("burn", &settings));
    QCOMPARE(engine.scripts(), QStringList{QString(command).replace("'F/", "'" + folder.path() + "/")});
    // A second batch while this one runs is refused and changes nothing.
    QVERIFY(!engine.createGraphs("other", &settings));
    QCOMPARE(engine.scripts().size(), 1);
    QVERIFY(finish(engine, done));
    // One end for one batch: the refused call must not add a signal of its own.
    QCOMPARE(done.size(), 1);
  }

  void quotesAreDoubledAndNothingIsSubstituted() {
    QTemporaryDir parent;
    // A quote in the folder's name tests the quoting of file names, as the one in the label does
    // for titles.
    const QString path = parent.filePath("it's");
    QVERIFY(QDir().mkpath(path));
    // In gnuplot, backquotes can run a command and @ can expand a macro. If the text were
    // substituted, the touch would leave a file named "ran" as a trace.
    writeLabels(path.toUtf8(), {"\"o'k`touch " + parent.filePath("ran").toUtf8() +
                                "`@x\" \"Beta\" \"Intercept\" 1"});
    writeChains(path, 1, 10, 1);
    PlotSettings settings;
    GraphingEngine engine(nullptr, path);
    QSignalSpy done(&engine, &GraphingEngine::did_finish);
    QVERIFY(engine.createGraphs("burn", &settings));
    // value(0) gives an empty string when there is no script, so the checks below fail with a
    // message instead of reading past the list.
    const QString script = engine.scripts().value(0);
    // Inside single quotes, gnuplot reads two quotes as one and leaves backquotes alone. The label
    // is put in capitals, path included, hence toUpper on the expected text.
    QVERIFY2(script.contains("set title 'O''K`TOUCH " + parent.filePath("ran").toUpper() +
                             "`@X intercept\nParameter 1' noenhanced;"),
             qPrintable(script));
    QVERIFY2(script.contains("plot '" + parent.path() + "/it''s/burn1.csv' using 1:2"),
             qPrintable(script));
    QVERIFY(finish(engine, done));
    QCOMPARE(done.takeFirst().at(0).toInt(), 0);
    // Both spellings are checked, because the title turns the path into capitals and a command run
    // from it would create the other name.
    QVERIFY(!QFile::exists(parent.filePath("ran")));
    QVERIFY(!QFile::exists(parent.filePath("RAN")));
    QFile page(path + "/plot1.svg");
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QByteArray svg = page.readAll();
    // On the page the quote is single again: the doubling belongs to the script, not to the title.
    QVERIFY(svg.contains("O'K`TOUCH"));
    QVERIFY(svg.contains("<text>Parameter 1</text>"));
  }

  void realPlotsOnePagePerParameterWithItsTitle() {
    QTemporaryDir folder;
    // Number 2 comes before number 1, so a page named after the position of its line would carry
    // the wrong title.
    writeLabels(folder.path(), {R"L("math" "Beta" "ses" 2)L", R"("math" "Beta" "Intercept" 1)",
                                R"L("math" "Variance" "Residual Var." 3)L"});
    writeChains(folder.path(), 2, 50, 3);
    PlotSettings settings;
    GraphingEngine engine(nullptr, folder.path());
    QSignalSpy done(&engine, &GraphingEngine::did_finish);
    QVERIFY(engine.createGraphs("burn", &settings));
    QVERIFY(finish(engine, done));
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.takeFirst().at(0).toInt(), 0);
    // In the order of the parameter numbers, since page n is plot followed by n.
    const char* titles[] = {"MATH intercept", "MATH regressed on SES", "MATH residual variance"};
    for (int n = 1; n <= 3; ++n) {
      QFile page(folder.filePath("plot" + QString::number(n) + ".svg"));
      QVERIFY(page.open(QIODevice::ReadOnly));
      const QByteArray svg = page.readAll();
      QVERIFY2(svg.contains("<text>" + QByteArray(titles[n - 1]) + "</text>"), titles[n - 1]);
      QVERIFY(svg.contains("<text>Parameter " + QByteArray::number(n) + "</text>"));
    }
  }

  void aBatchThatCannotDrawEndsAndSaysWhy_data() {
    QTest::addColumn<int>("rows");          // -1: no chain file
    QTest::addColumn<QString>("program");   // beside the program: none, or a broken one
    QTest::addColumn<QString>("failure");
    // The result of createGraphs. False means that the batch was refused before it began, and then
    // did_finish is not sent; true means that it began, and the failure comes with did_finish.
    QTest::addColumn<bool>("returned");
    QTest::newRow("no chain file") << -1 << QString() << GraphingEngine::noTraceFiles() << false;
    // The files exist but are empty, which has to be told apart from having no files at all.
    QTest::newRow("chain files without rows") << 0 << QString() << GraphingEngine::noBurnIn() << false;
    // The file is there and executable, but its interpreter does not exist. It is found, so
    // createGraphs returns true, and the failure shows when the program is started.
    QTest::newRow("a plotting program that cannot start")
        << 5 << QString("#!/nonexistent/interpreter\n") << GraphingEngine::noPlottingProgram() << true;
  }
  void aBatchThatCannotDrawEndsAndSaysWhy() {
    QFETCH(int, rows);
    QFETCH(QString, program);
    QFETCH(QString, failure);
    QFETCH(bool, returned);
    QTemporaryDir folder;
    QTemporaryDir programFolder;
    velto::studio::setProgramFolder(programFolder.path());
    if (!program.isEmpty()) {
      const QString path = programFolder.filePath("gnuplot");
      QVERIFY(writeFile(path, program.toUtf8()));
      // Without the right to execute, the file would not stand for a program that is found but
      // fails to start.
      QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
    }
    writeLabels(folder.path(), {R"L("y" "Beta" "x" 1)L"});
    if (rows >= 0) writeChains(folder.path(), 2, rows, 1);
    PlotSettings settings;
    GraphingEngine engine(nullptr, folder.path());
    QSignalSpy done(&engine, &GraphingEngine::did_finish);
    QSignalSpy errors(&engine, &GraphingEngine::did_sendErr);
    QCOMPARE(engine.createGraphs("burn", &settings), returned);
    QVERIFY(finish(engine, done));
    // Put back after the batch has ended and before the checks, so that a failed check does not
    // leave the folder set for later tests.
    velto::studio::setProgramFolder(QString());
    QVERIFY(!engine.isBusy());
    QCOMPARE(engine.failure(), failure);
    // The reason is sent once in all the cases, whether the batch was refused or broke off.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(done.size(), returned ? 1 : 0);
    // A page of size 0 is accepted as not drawn, just like a missing one.
    QVERIFY(!QFile::exists(folder.filePath("plot1.svg")) || QFileInfo(folder.filePath("plot1.svg")).size() == 0);
  }

  void noPlottingProgramAnywhere() {
    QTemporaryDir folder;
    QTemporaryDir empty;
    // The engine must find no program in either place, neither beside the studio nor on the PATH,
    // so both point to an empty folder.
    velto::studio::setProgramFolder(empty.path());
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", empty.path().toUtf8());
    writeLabels(folder.path(), {R"L("y" "Beta" "x" 1)L"});
    writeChains(folder.path(), 1, 5, 1);
    PlotSettings settings;
    GraphingEngine engine(nullptr, folder.path());
    // Kept in a variable so that the PATH and the program folder are restored before a failing
    // check can leave the test.
    const bool started = engine.createGraphs("burn", &settings);
    qputenv("PATH", path);
    velto::studio::setProgramFolder(QString());
    QVERIFY(!started);
    QCOMPARE(engine.failure(), GraphingEngine::noPlottingProgram());
  }

  // The trace files of the engine of this build, with the labels it writes.
  void theEnginesTraceFilesGiveAPagePerParameter() {
    QTemporaryDir folder;
    const QDir examples(VELTO_EXAMPLES);
    QVERIFY(QFile::copy(examples.filePath("first.dat"), folder.filePath("first.dat")));
    QFile example(examples.filePath("first.imp"));
    QVERIFY(example.open(QIODevice::ReadOnly));
    // Works on a copy in the temporary folder, so the example itself stays unchanged. The leading
    // line feed keeps the option on a line of its own even if the example does not end with one.
    QVERIFY(writeFile(folder.filePath("first.imp"), example.readAll() + "\nOPTIONS: labels;\n"));
    const QString trace = folder.filePath("trace");
    QVERIFY(QDir().mkpath(trace));
    QProcess run;
    run.start(VELTO_ENGINE, {folder.filePath("first.imp"), "--output", folder.filePath("first.out"),
                             "--traceplot", trace});
    QVERIFY(run.waitForFinished(testing_support::kHangMs));
    // Compared before the exit code, so that a failing run shows its error text and not just a
    // number.
    QCOMPARE(run.readAllStandardError(), QByteArray());
    QCOMPARE(run.exitCode(), 0);

    GraphingEngine engine(nullptr, trace);
    QCOMPARE(engine.labels().size(), 10);
    for (int n = 1; n <= 10; ++n) {
      QCOMPARE(engine.labels()[n - 1].number, n);
      QVERIFY(engine.labels()[n - 1].title.endsWith("\nParameter " + QString::number(n)));
    }
    // section takes the part before the line feed, the title without its "Parameter" line.
    QCOMPARE(engine.labels()[0].title.section('\n', 0, 0), QStringLiteral("MATH level-2 intercept variance"));
    QCOMPARE(engine.labels()[3].title.section('\n', 0, 0), QStringLiteral("MATH regressed on SES"));
    QCOMPARE(engine.labels()[7].title.section('\n', 0, 0),
             QStringLiteral("MATH: Proportion of variance explained by Coefficients"));
    PlotSettings settings;
    QSignalSpy done(&engine, &GraphingEngine::did_finish);
    QVERIFY(engine.createGraphs("burn", &settings));
    // The run leaves two chains, hence the loop up to 2. The blank after the column closes the
    // number, so column 2 could not be matched by a longer number such as 20.
    for (int n = 1; n <= 10; ++n)
      QVERIFY(engine.scripts()[n - 1].contains("plot for [i=1:2] '" + trace + "/burn'.i.'.csv' using 1:" +
                                               QString::number(n + 1) + " "));
    QVERIFY(finish(engine, done));
    for (int n = 1; n <= 10; ++n)
      QVERIFY(QFileInfo(trace + "/plot" + QString::number(n) + ".svg").size() > 0);
  }

  void labelsWithoutParametersEndTheBatchAtOnce() {
    QTemporaryDir folder;
    // The file holds just the line with number 0, so there is nothing to draw although the chain
    // files are complete.
    writeLabels(folder.path(), {});
    writeChains(folder.path(), 1, 5, 1);
    PlotSettings settings;
    GraphingEngine engine(nullptr, folder.path());
    QSignalSpy done(&engine, &GraphingEngine::did_finish);
    QVERIFY(engine.createGraphs("burn", &settings));
    // Counted without waiting: with no page to draw, did_finish is sent before createGraphs
    // returns, and the call still gives true.
    QCOMPARE(done.size(), 1);
    QVERIFY(!engine.isBusy());
    QVERIFY(!QFile::exists(folder.filePath("plot1.svg")));
  }
};

QTEST_MAIN(GraphingEngineTest)
#include "graphing_engine_test.moc"
