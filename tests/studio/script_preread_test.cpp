// The pre-reading of a script before a run: the engine its first line
// chooses (and refuses), the PLOT, CHAINS and BYGROUP statements with their
// boxes, and comments.
#include "process/script_preread.hpp"

#include <QDir>
#include <QFile>
#include <QtTest>

#include "platform/dialogs.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"

using namespace settings_fixture;

namespace {

// Placeholders in the table's paths, replaced by the fixture's folders.
QString resolve(QString text, const QString& programs, const QString& engines) {
  // QString::replace changes the by-value copy in place, so the caller's text stays as it was.
  // Matching is case-sensitive and hits anywhere in the text: "#!ENGINES/link" becomes "#!", the
  // engines folder and "/link". Row texts must not use these three words in capitals for anything
  // else.
  return text.replace("PROGRAMS", programs)
      .replace("ENGINES", engines)
      .replace("HOME", QDir::homePath());
}

// Joins both parts with one blank, so that a plain string list can hold the expected boxes: title
// "Error!" and text "Plot" give "Error! Plot".
QString box(const dialogs::Request& request) { return request.title + " " + request.text; }

// A row fills %1 with a path that still holds its placeholder; preRead() resolves the finished
// message, so the message and the engine path end up with the same folder.
const QString kNotConfigured =
    "ERROR: The script's first line names a program that is not a configured engine.\n See '%1'\n "
    "Choose the engine in Preferences.";
// Used bare in the error box and followed by a question in the warning box. Boxes are compared
// letter for letter, so this has to match the wording the program shows.
const QString kByGroupPlot = "The PLOT command is unavaiable with the BYGROUP command.";

}  // namespace

// One data-driven test over a setup made once. The fake engines and the configured engine's name
// stay the same for all rows, so a row differs only in its text, the Auto-Plot flag and the
// buttons pressed.
class ScriptPreReadTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ProgramFolder> mPrograms;
  // Holds "configured", "link" to it, and "canary", which no setting names. The folder has to
  // outlast every row, because the rows' paths point into it.
  QTemporaryDir mEngines;

 private slots:
  // The order matters. The check for a private store comes first, because clearStore() would
  // otherwise wipe the user's own settings. The program folder is set next, and only then are
  // gCSettings' tool paths asked for and files written there.
  void initTestCase() {
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    clearStore();
    mPrograms = std::make_unique<ProgramFolder>();
    QVERIFY(writeFile(gCSettings.stableCommandLineTool(), "stable"));
    QVERIFY(writeFile(gCSettings.betaCommandLineTool(), "beta"));
    QVERIFY(writeFile(mEngines.filePath("configured"), "configured"));
    // A second path to the configured engine's file: the row that names it expects no refusal,
    // although the two paths differ as text.
    QVERIFY(QFile::link(mEngines.filePath("configured"), mEngines.filePath("link")));
    // If it were run, this shell script would leave "canary.started" beside itself. It exists as a
    // file but is neither the configured, the stable nor the beta engine, so its row expects a
    // refusal.
    QVERIFY(writeFile(mEngines.filePath("canary"), "#!/bin/sh\ntouch \"$0.started\"\n"));
    // This is the engine expected by each row whose script has no engine line, and the one that
    // "link" leads to.
    gCSettings.setCommandLineToolName(mEngines.filePath("configured"));
  }
  // Destroying the ProgramFolder sets the program folder back to an empty string here, not only
  // when the test object itself goes at the end of the program.
  void cleanupTestCase() { mPrograms.reset(); }

  // Every row fills all nine columns in the order declared here. A row that reads no CHAINS
  // statement expects 2 chains.
  void preRead_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("autoPlot");
    // One button for each expected box, so this list is as long as "boxes" in every row.
    QTest::addColumn<QList<int>>("answers");  // buttons pressed, in order
    QTest::addColumn<QString>("engine");
    // Empty when the engine is accepted. A refusal does not end the reading: the canary row still
    // expects its path as the engine and 3 chains from the next line.
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("plotRequested");
    // Tells how far the reading got: "PLOT: traceplot, x; CHAINS: 5;" stops at the unknown word
    // and leaves 2, while BYGROUP answered with OK and followed by "CHAINS: 5;" gives 5.
    QTest::addColumn<int>("chains");
    // Stays true after Cancel as well, since the statement was read before the box was answered.
    QTest::addColumn<bool>("byGroup");
    QTest::addColumn<QStringList>("boxes");  // title, blank, text
    // The lists are typed because a test data cell must have exactly its column's type; a bare {}
    // would not say which.
    const QList<int> none;
    const QList<int> ok{QMessageBox::Ok};
    const QList<int> cancel{QMessageBox::Cancel};
    const QString configured = "ENGINES/configured";
    const QString stable = "PROGRAMS/velto";
    const QString beta = "PROGRAMS/velto-beta";
    // Returns a pointer because a lambda with a deduced return type drops the reference, and
    // QTestData cannot be copied. Each row dereferences it and streams its cells.
    auto row = [](const char* name) { return &QTest::newRow(name); };

    // The engine line.
    *row("no engine line: the configured engine") << "DATA: a.dat;" << false << none << configured
                                                  << "" << false << 2 << false << QStringList{};
    *row("beta after a blank") << "#! beta\nDATA: a.dat;" << false << none << beta << "" << false
                               << 2 << false << QStringList{};
    *row("BASE in any case") << "#!base" << false << none << stable << "" << false << 2 << false
                             << QStringList{};
    *row("STABLE") << "#!STABLE\r\n"
                   << false << none << stable << "" << false << 2 << false << QStringList{};
    *row("PREVIEW") << "#!Preview" << false << none << beta << "" << false << 2 << false
                    << QStringList{};
    *row("~/ is the home folder") << "#!~/bin/engine\n"
                                  << false << none << "HOME/bin/engine"
                                  << "" << false << 2 << false << QStringList{};
    *row("~x is a path as written") << "#!~x\n"
                                    << false << none << "~x"
                                    << "" << false << 2 << false << QStringList{};
    *row("a drive letter and backslashes as written") << "#!C:\\velto\\velto.exe\n"
                                                      << false << none << "C:\\velto\\velto.exe"
                                                      << "" << false << 2 << false << QStringList{};
    *row("a bare #! names an empty path") << "#!  \nCHAINS: 3;" << false << none << ""
                                          << "" << false << 3 << false << QStringList{};
    *row("an engine line on the second line is a comment")
        << "\n#! beta\nCHAINS: 3;" << false << none << configured << "" << false << 3 << false
        << QStringList{};
    *row("the configured engine by another spelling")
        << "#!ENGINES/link" << false << none << "ENGINES/link"
        << "" << false << 2 << false << QStringList{};
    *row("the stable engine by its path") << "#!PROGRAMS/velto" << false << none << stable << ""
                                          << false << 2 << false << QStringList{};
    *row("the beta engine by its path") << "#!PROGRAMS/velto-beta" << false << none << beta << ""
                                        << false << 2 << false << QStringList{};
    *row("~ alone is the home folder") << "#!~" << false << none << "HOME"
                                       << "" << false << 2 << false << QStringList{};
    *row("a program that is no engine is refused")
        << "#!ENGINES/canary\nCHAINS: 3;" << false << none << "ENGINES/canary"
        << kNotConfigured.arg("ENGINES/canary") << false << 3 << false << QStringList{};

    // CHAINS.
    *row("CHAINS:4 gets its blank")
        << "CHAINS:4;" << false << none << configured << "" << false << 4 << false << QStringList{};
    *row("CHAINS : 4 is passed over") << "CHAINS : 4;" << false << none << configured << "" << false
                                      << 2 << false << QStringList{};
    *row("CHAINS: four gives 0") << "chains: four;" << false << none << configured << "" << false
                                 << 0 << false << QStringList{};
    *row("CHAINS: alone gives 1") << "CHAIN:;" << false << none << configured << "" << false << 1
                                  << false << QStringList{};
    *row("a tab is a blank") << "CHAINS:\t6;" << false << none << configured << "" << false << 6
                             << false << QStringList{};

    // PLOT.
    *row("traceplots with Auto-Plot off") << "PLOTS: traceplots;" << false << none << configured
                                          << "" << true << 2 << false << QStringList{};
    *row("TRACEPLOT in capitals") << "plot: TRACEPLOT;" << false << none << configured << "" << true
                                  << 2 << false << QStringList{};
    *row("an unknown word stops the reading")
        << "PLOT: traceplot, x; CHAINS: 5;" << false << ok << configured << "" << false << 2
        << false
        << QStringList{
               "Error! Plot keyword not recognized.\nOffending specification: \"traceplot,\""};

    // BYGROUP.
    *row("BYGROUP before PLOT, Auto-Plot off")
        << "BYGROUP: g; PLOT: traceplot; CHAINS: 5;" << false << ok << configured << "" << false
        << 2 << true << QStringList{"Error! " + kByGroupPlot};
    *row("BYGROUP with Auto-Plot on, OK, then PLOT")
        << "BYGROUP: g; PLOT: traceplot;" << true << QList<int>{QMessageBox::Ok, QMessageBox::Ok}
        << configured << "" << false << 2 << true
        << QStringList{"Warning! " + kByGroupPlot + "\nContinue without plotting?",
                       "Error! " + kByGroupPlot};
    *row("BYGROUP with Auto-Plot on, Cancel stops the reading")
        << "BYGROUP: g; PLOT: traceplot; CHAINS: 5;" << true << cancel << configured << "" << true
        << 2 << true << QStringList{"Warning! " + kByGroupPlot + "\nContinue without plotting?"};
    *row("BYGROUP with Auto-Plot on and no PLOT")
        << "BYGROUP: g; CHAINS: 5;" << true << ok << configured << "" << false << 5 << true
        << QStringList{"Warning! " + kByGroupPlot + "\nContinue without plotting?"};

    // Comments.
    *row("a comment ending in a line feed is not seen")
        << "# PLOT: x;\nCHAINS: 3;" << false << none << configured << "" << false << 3 << false
        << QStringList{};
    *row("a comment on the last line without a line feed is passed over")
        << "CHAINS: 3;\n# PLOT: x" << false << none << configured << "" << false << 3 << false
        << QStringList{};
    *row("a bare # joins the next line and hides its statement")
        << "#\nPLOT: traceplot;" << false << none << configured << "" << false << 2 << false
        << QStringList{};
  }
  // Runs once for each row: queues the answers, pre-reads the resolved text, then compares the
  // result and the boxes that were asked for.
  void preRead() {
    QFETCH(QString, text);
    QFETCH(bool, autoPlot);
    QFETCH(QList<int>, answers);
    QFETCH(QString, engine);
    QFETCH(QString, refusal);
    QFETCH(bool, plotRequested);
    QFETCH(int, chains);
    QFETCH(bool, byGroup);
    QFETCH(QStringList, boxes);
    // The stable engine's folder stands for PROGRAMS, so "PROGRAMS/velto" also checks the tool's
    // file name.
    const QString programs = QFileInfo(gCSettings.stableCommandLineTool()).path();
    // Has to exist, with its answers queued, before the pre-reading starts, since that may open a
    // box at once. It also records each request for the checks below.
    dialogs::Script script;
    // The column holds plain integers, so each one is turned back into a button here.
    for (int button : answers)
      script.answers << dialogs::Answer::pressed(QMessageBox::StandardButton(button));
    const ScriptPreRead read =
        preReadScript(resolve(text, programs, mEngines.path()), autoPlot, nullptr);
    // Compared as text, not as files: the row with the link expects the link's own path, not the
    // file it leads to.
    QCOMPARE(read.engine, resolve(engine, programs, mEngines.path()));
    QCOMPARE(read.refusal, resolve(refusal, programs, mEngines.path()));
    QCOMPARE(read.plotRequested, plotRequested);
    QCOMPARE(read.chains, chains);
    QCOMPARE(read.byGroup, byGroup);
    QStringList shown;
    for (const dialogs::Request& request : script.requests) {
      shown << box(request);
      QCOMPARE(request.icon, QMessageBox::NoIcon);
      // Only a warning leaves a choice, so it has OK and Cancel; a box with any other title offers
      // OK alone.
      QCOMPARE(request.buttons, request.title == "Warning!"
                                    ? QMessageBox::Ok | QMessageBox::Cancel
                                    : QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    // Comparing the whole list checks the number and order of the boxes too: with Auto-Plot on,
    // BYGROUP and a later PLOT must give the warning first, then the error.
    QCOMPARE(shown, boxes);
  }
};

// The moc file is included below because the class with Q_OBJECT is defined in this source file,
// not in a header.
QTEST_MAIN(ScriptPreReadTest)
#include "script_preread_test.moc"
