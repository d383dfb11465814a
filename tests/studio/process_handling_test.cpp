// The engine process: the engine's command line from the parameter list, the
// start refusals in their order, the child's events, characters split between
// two reads, and the outside modelling program, all with the fake engine.
#include "process/process_handling.hpp"

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "process/engine_arguments.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "support/hang_limit.hpp"

using namespace settings_fixture;
using testing_support::kHangMs;

namespace {

// A file that cannot be opened reads as an empty string, so an absent record shows up as a failed
// comparison; an absent pid file turns into 0 through toInt().
QString readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The arguments stand one to a line with a newline after the last, so splitting "a\nb\n" gives
// "a", "b" and an empty item, which is dropped. An absent file also splits into one empty item and
// so gives an empty list.
QStringList recordedArguments(const QString& script) {
  QStringList lines = readText(script + ".args").split('\n');
  lines.removeLast();
  return lines;
}

/// Every signal of one ProcessHandling, in the order they came.
struct Events {
  // The spies record from the moment they are built, so an Events object has to exist before
  // start() or kill() is called on its process.
  explicit Events(ProcessHandling& process)
      : start(&process, &ProcessHandling::did_start),
        out(&process, &ProcessHandling::did_sendOut),
        err(&process, &ProcessHandling::did_sendErr),
        finish(&process, &ProcessHandling::did_finish),
        error(&process, &ProcessHandling::did_errorOccur) {}

  // Joins the first argument of each recorded call, so that a test of the text does not depend on
  // how many reads it came in: "a" and "b\n" compare as "ab\n".
  static QString joined(const QSignalSpy& spy) {
    QString text;
    for (const QList<QVariant>& call : spy) text += call.at(0).toString();
    return text;
  }
  QString outText() const { return joined(out); }
  QString errText() const { return joined(err); }
  // QSignalSpy::wait() counts only signals that come after it is called. Without the look at
  // `finish` first, an end that arrived during an earlier wait would cost the whole time limit and
  // then return false.
  bool waitFinish() { return !finish.isEmpty() || finish.wait(kHangMs); }
  int exitCode() const { return finish.isEmpty() ? -1 : finish.first().at(0).toInt(); }

  QSignalSpy start, out, err, finish, error;
};

}  // namespace

// The tests share one temporary folder and keep apart by file name. The fake engine leaves its
// records beside the script, under the script's path plus .args, .cwd or .pid, so a new test needs
// a script name of its own.
class ProcessHandlingTest : public QObject {
  Q_OBJECT

  QTemporaryDir mFolder;

  QString script(const QString& name, const QByteArray& text) {
    const QString path = mFolder.filePath(name);
    writeFile(path, text);
    return path;
  }

 private slots:
  // When a check here fails, Qt Test runs none of the test functions, so init() does not get to
  // clear a store that is not private. The second check tells an engine that was not built from a
  // fault in ProcessHandling.
  void initTestCase() {
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    QVERIFY(QFileInfo(VELTO_FAKE_ENGINE).isExecutable());
  }
  // Qt Test calls this before each test function and again before each data row, so a test that
  // depends on a tool path or parameter list sets it itself.
  void init() { clearStore(); }

  // The expected lists follow one scheme: the first keyword gives way to the script path, then
  // come --output and its path, and --traceplot with its folder only when a folder is given.
  void engineArguments_data() {
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QString>("traceFolder");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("error");
    const QString none;
    QTest::newRow("keyword first, trace folder")
        << QStringList{"$COMMANDS", "--seed", "10"} << "T"
        << QStringList{"/a/b.imp", "--seed", "10", "--output", "/a/b.velto-out", "--traceplot", "T"}
        << none;
    QTest::newRow("without trace folder")
        << QStringList{"$COMMANDS"} << none << QStringList{"/a/b.imp", "--output", "/a/b.velto-out"}
        << none;
    QTest::newRow("keyword in the middle stays in its place")
        << QStringList{"--seed", "$COMMANDS", "10"} << none
        << QStringList{"--seed", "/a/b.imp", "10", "--output", "/a/b.velto-out"} << none;
    QTest::newRow("a second keyword passes unchanged")
        << QStringList{"$COMMANDS", "$COMMANDS"} << none
        << QStringList{"/a/b.imp", "$COMMANDS", "--output", "/a/b.velto-out"} << none;
    // The keyword is matched by case, so "$commands" does not count; the list comes back empty and
    // the reason is in the error text.
    QTest::newRow("keyword missing")
        << QStringList{"$commands", "--seed"} << none << QStringList{}
        << "Command File Name Keyword has not been defined in the parameters list";
  }
  void engineArguments() {
    QFETCH(QStringList, params);
    QFETCH(QString, traceFolder);
    QFETCH(QStringList, expected);
    QFETCH(QString, error);
    QString refusal;
    // The leading :: is needed because the test function of the same name hides the free function
    // inside this class.
    QCOMPARE(
        ::engineArguments(params, "$COMMANDS", "/a/b.imp", "/a/b.velto-out", traceFolder, refusal),
        expected);
    // On the rows that succeed `error` is empty, so this also checks that no refusal is reported
    // beside a good list.
    QCOMPARE(refusal, error);
  }

  // Each refusal gives one message, starts nothing and leaves the object idle.
  void refusalsInOrder_data() {
    QTest::addColumn<bool>("engineThere");
    QTest::addColumn<bool>("scriptThere");
    QTest::addColumn<QString>("message");
    const QString missingEngine = mFolder.filePath("none/velto");
    // Both files are absent but only the engine's message is expected, which fixes the order: the
    // engine is looked for before the script. The folder "none" is not created by any test.
    QTest::newRow("engine and script missing")
        << false << false << "ERROR: Executable does not exist!\n See '" + missingEngine + "'";
    QTest::newRow("script missing") << true << false << "ERROR: Syntax File does not exist!";
  }
  void refusalsInOrder() {
    QFETCH(bool, engineThere);
    QFETCH(bool, scriptThere);
    QFETCH(QString, message);
    const QString engine =
        engineThere ? QString(VELTO_FAKE_ENGINE) : mFolder.filePath("none/velto");
    const QString input = scriptThere ? script("r.imp", "") : mFolder.filePath("none/r.imp");
    ProcessHandling process;
    Events events(process);
    QVERIFY(!process.start(engine, input, mFolder.filePath("r.velto-out"), mFolder.path()));
    // The message is there as soon as start() returns, without a turn of the event loop, so a
    // refusal has to be sent from within start() itself.
    QCOMPARE(events.err.size(), 1);
    QCOMPARE(events.errText(), message);
    QVERIFY(!process.running());
    QVERIFY(events.start.isEmpty());
  }

  void emptyEnginePathNamesEmptyQuotes() {
    ProcessHandling process;
    Events events(process);
    QVERIFY(!process.start(QString(), script("e.imp", ""), mFolder.filePath("e.velto-out")));
    QCOMPARE(events.errText(), QString("ERROR: Executable does not exist!\n See ''"));
  }

  // The child gets exactly the built list, in the front end's working folder,
  // and its output, error text and exit code arrive as signals.
  void engineRun_data() {
    // The script path leads the arguments in both rows and is left out of this column. engineRun
    // puts the real paths in place of the words OUT and TRACE.
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<bool>("withTrace");
    QTest::addColumn<QStringList>("afterScript");
    QTest::newRow("seed, with trace folder")
        << QStringList{"$COMMANDS", "--seed", "10"} << true
        << QStringList{"--seed", "10", "--output", "OUT", "--traceplot", "TRACE"};
    // engineArguments refuses a list like this one, but start() puts the keyword in front first.
    // The script path therefore leads, and "$commands" stays behind it as an ordinary argument.
    QTest::newRow("lower-case keyword only: the keyword goes in front")
        << QStringList{"$commands"} << false << QStringList{"$commands", "--output", "OUT"};
  }
  void engineRun() {
    QFETCH(QStringList, stored);
    QFETCH(bool, withTrace);
    QFETCH(QStringList, afterScript);
    // start() takes no parameter list; it uses the stored one, which must therefore be set before
    // the call.
    gCSettings.setCommandLineToolParams(stored);
    const QString input =
        script("run.imp", "DATA: x.dat;\nfake out first line\nfake err on stderr\nfake exit 3\n");
    const QString output = mFolder.filePath("run.velto-out");
    const QString trace = mFolder.filePath("trace");
    ProcessHandling process;
    Events events(process);
    QVERIFY(withTrace ? process.start(VELTO_FAKE_ENGINE, input, output, trace)
                      : process.start(VELTO_FAKE_ENGINE, input, output));
    QVERIFY(events.waitFinish());
    QStringList expected{input};
    for (const QString& argument : afterScript)
      expected << (argument == "OUT" ? output : argument == "TRACE" ? trace : argument);
    QCOMPARE(recordedArguments(input), expected);
    QCOMPARE(readText(input + ".cwd"), QDir::currentPath());
    QCOMPARE(events.start.size(), 1);
    QCOMPARE(events.outText(), QString("first line\n"));
    QCOMPARE(events.errText(), QString("on stderr\n"));
    QCOMPARE(events.exitCode(), 3);
    // Exit code 3 is still a normal end: a code other than zero arrives through did_finish alone
    // and is no process error.
    QVERIFY(events.error.isEmpty());
    QVERIFY(!process.running());
  }

  // A character split between two writes arrives whole on either channel, and
  // a character left unfinished by one run does not spoil the next.
  void splitCharactersArriveWhole() {
    // One character of two bytes. Decoding each read by itself would turn both halves into
    // replacement characters, so the first byte has to be kept until the second comes.
    const QString e = QString::fromUtf8("\xC3\xA9");
    // startConfigured() is given no engine path and takes it from this setting.
    gCSettings.setCommandLineToolName(VELTO_FAKE_ENGINE);
    ProcessHandling process;
    {
      // The engine writes the second half only once the first has been passed
      // on, so the halves always come in two reads.
      const QString input = script("split.imp",
                                   "fake half-out a\\n\nfake hold\nfake rest-out\n"
                                   "fake half-err b\\n\nfake hold\nfake rest-err\n");
      Events events(process);
      QVERIFY(process.startConfigured(input, mFolder.filePath("split.velto-out")));
      QTRY_COMPARE_WITH_TIMEOUT(events.outText(), QString("a\n"), kHangMs);
      // There are two "fake hold" lines and the .go file is written once for each, only after the
      // text before that hold has been seen.
      QVERIFY(writeFile(input + ".go", ""));
      QTRY_COMPARE_WITH_TIMEOUT(events.errText(), QString("b\n"), kHangMs);
      QVERIFY(writeFile(input + ".go", ""));
      QVERIFY(events.waitFinish());
      // Two signals for each channel: "a\n" while the first byte is held back, then the whole
      // character with its newline. A held byte must not cause a signal of its own.
      QCOMPARE(events.out.size(), 2);
      QCOMPARE(events.err.size(), 2);
      QCOMPARE(events.outText(), "a\n" + e + "\n");
      QCOMPARE(events.errText(), "b\n" + e + "\n");
    }
    {
      const QString input = script("partial.imp", "fake partial-out\n");
      // A new Events for each run starts with empty spies; with the old one, waitFinish() would
      // return at once on the end of the run before. The ProcessHandling stays the same, since a
      // leftover byte could only be carried over inside it.
      Events events(process);
      QVERIFY(process.start(VELTO_FAKE_ENGINE, input, mFolder.filePath("partial.velto-out")));
      QVERIFY(events.waitFinish());
    }
    const QString input = script("next.imp", "fake out next\n");
    Events events(process);
    QVERIFY(process.start(VELTO_FAKE_ENGINE, input, mFolder.filePath("next.velto-out")));
    QVERIFY(events.waitFinish());
    QCOMPARE(events.outText(), QString("next\n"));
  }

  // Output far beyond one read comes whole, in order, and all of it before the end.
  void aLongStreamArrivesWholeBeforeTheEnd() {
    const QString input = script("long.imp", "fake lines 5000\nfake out last\n");
    ProcessHandling process;
    QString text;
    QString atEnd;
    connect(&process, &ProcessHandling::did_sendOut, this,
            [&text](const QString& d) { text += d; });
    // Copies the text at the moment of the end signal, so output delivered later would be absent
    // from `atEnd` and fail the comparison.
    connect(&process, &ProcessHandling::did_finish, this, [&] { atEnd = text; });
    Events events(process);
    QVERIFY(process.start(VELTO_FAKE_ENGINE, input, mFolder.filePath("long.velto-out")));
    QVERIFY(events.waitFinish());
    QString expected;
    // The 5000 lines make about 234,000 characters, several times the 65,536 bytes that a Linux
    // pipe holds by default, so the child can only finish if its output is read while it runs.
    for (int i = 1; i <= 5000; ++i)
      expected += QString("  Chain 1 completed iteration %1 on 12:00:00\n").arg(i);
    expected += "last\n";
    QCOMPARE(atEnd, expected);
    QVERIFY(!process.running());
  }

  void killReportsACrashThenTheEnd() {
    const QString input = script("wait.imp", "fake out waiting\nfake wait\n");
    ProcessHandling process;
    Events events(process);
    process.kill();  // nothing runs yet: nothing happens
    QVERIFY(events.error.isEmpty());
    QVERIFY(process.start(VELTO_FAKE_ENGINE, input, mFolder.filePath("wait.velto-out")));
    // Output proves that the child is up, so the kill below meets a running process and not one
    // still starting.
    QVERIFY(events.out.wait(kHangMs));
    process.kill();
    QVERIFY(events.waitFinish());
    QCOMPARE(events.error.size(), 1);
    // QProcess reports a child ended by a signal as Crashed, even when the kill was asked for.
    QCOMPARE(events.error.first().at(0).value<QProcess::ProcessError>(), QProcess::Crashed);
    QVERIFY(events.exitCode() != 0);
  }

  // The owner goes away first: the child is killed and nothing more is heard.
  void destructionKillsTheChildSilently() {
    const QString input = script("gone.imp", "fake out waiting\nfake wait\n");
    // Held by pointer so that the test can destroy it in mid-run, while the counter and the spy
    // live on.
    auto process = std::make_unique<ProcessHandling>();
    int heard = 0;
    connect(process.get(), &ProcessHandling::did_finish, this, [&heard] { ++heard; });
    connect(process.get(), &ProcessHandling::did_errorOccur, this, [&heard] { ++heard; });
    QSignalSpy out(process.get(), &ProcessHandling::did_sendOut);
    QVERIFY(process->start(VELTO_FAKE_ENGINE, input, mFolder.filePath("gone.velto-out")));
    QVERIFY(out.wait(kHangMs));
    const pid_t pid = readText(input + ".pid").toInt();
    // An unreadable pid file gives 0, and kill(0, 0) asks about the test's own process group,
    // which exists; the check at the end would then tell nothing about the child.
    QVERIFY(pid > 0);
    process.reset();
    QCOMPARE(heard, 0);
    // Signal 0 only asks whether the process exists. A dead child that nobody has waited for still
    // does, so -1 means that the destructor both killed and reaped it.
    QCOMPARE(::kill(pid, 0), -1);
  }

  void outsideProgramRefusals_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("inputThere");
    QTest::addColumn<QString>("message");
    const QString missing = mFolder.filePath("none/outside");
    // Only an unset path brings the hint about Preferences; the next row has a path that leads
    // nowhere and gets the plain message.
    QTest::newRow("no path set") << QString() << true
                                 << "ERROR: Executable does not exist!\n See ''\n Set its path in "
                                    "Preferences, Misc Settings.";
    QTest::newRow("path set, program absent")
        << missing << true << "ERROR: Executable does not exist!\n See '" + missing + "'";
    QTest::newRow("input absent") << QString(VELTO_FAKE_ENGINE) << false
                                  << "ERROR: Syntax File does not exist!";
  }
  void outsideProgramRefusals() {
    QFETCH(QString, program);
    QFETCH(bool, inputThere);
    QFETCH(QString, message);
    // startMplus() takes only the two files; the program's path comes from this setting.
    gCSettings.setMplusToolName(program);
    const QString input = inputThere ? script("m.inp", "") : mFolder.filePath("none/m.inp");
    ProcessHandling process;
    Events events(process);
    QVERIFY(!process.startMplus(input, mFolder.filePath("m.out")));
    QCOMPARE(events.err.size(), 1);
    QCOMPARE(events.errText(), message);
    QVERIFY(events.start.isEmpty());
  }

  void outsideProgramGetsInputAndOutputInTheInputsFolder() {
    gCSettings.setMplusToolName(VELTO_FAKE_ENGINE);
    // A subfolder makes the input's folder differ from the test's working folder, so the check of
    // .cwd below can tell the two apart.
    QDir(mFolder.path()).mkpath("outside");
    const QString input = mFolder.filePath("outside/m.inp");
    writeFile(input, "fake report done\n");
    const QString output = mFolder.filePath("outside/m.out");
    ProcessHandling process;
    Events events(process);
    QVERIFY(process.startMplus(input, output));
    QVERIFY(events.waitFinish());
    // Exactly two arguments: neither the stored parameter list nor --output is passed to the
    // outside program.
    QCOMPARE(recordedArguments(input), QStringList({input, output}));
    QCOMPARE(readText(input + ".cwd"), QFileInfo(input).absolutePath());
    QCOMPARE(readText(output), QString("done"));
    QCOMPARE(events.exitCode(), 0);
  }
};

// QProcess signals and spy waits need an event loop but no display, so a core application is
// enough.
QTEST_GUILESS_MAIN(ProcessHandlingTest)
#include "process_handling_test.moc"
