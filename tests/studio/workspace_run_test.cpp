// Engine runs of a document window, with the fake engine: how a run ends
// (report, stream, stop, crash, a program that cannot start), standard-error
// text during a run, the stop flag, the script's engine line and BYGROUP.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include "document/workspace.hpp"
#include "platform/dialogs.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "support/hang_limit.hpp"
#include "ui_workspace.h"

using namespace settings_fixture;
using testing_support::kHangMs;

namespace {

// A file that cannot be opened reads as a null string, which QCOMPARE treats as equal to an empty
// one. A test that must tell a missing file from an empty one therefore checks QFile::exists as
// well.
QString readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Serves both as the shipped example and as the copy in the "equal copy" row, so those two files
// match byte for byte.
constexpr const char* kExampleScript = "fake out ran\nfake report REPORT\n";

const QString kCrash = "Velto had an unexpected crash.\n Please contact Velto support.";

/// A folder that refuses new entries while this lives, as an installation's
/// examples folder does. A superuser passes over the permission bits, so
/// for one the folder is also made immutable.
class ReadOnlyFolder {
 public:
  // The permission bits are changed first and the result is then probed with access(). Only when
  // the folder is still writable, as it is for a superuser, is the immutable flag tried as well.
  explicit ReadOnlyFolder(const QString& path) : mPath(QFile::encodeName(path)) {
    QFile::setPermissions(path, kReadOnly);
    if (::access(mPath.constData(), W_OK) == 0) mImmutable = setImmutable(true);
  }
  // The immutable flag must go first, because the kernel refuses a permission change on an
  // immutable folder. Giving the owner write permission back lets a later row, or the cleanup,
  // delete the folder.
  ~ReadOnlyFolder() {
    if (mImmutable) setImmutable(false);
    QFile::setPermissions(QFile::decodeName(mPath), kReadOnly | QFile::WriteOwner);
  }
  // A copy would unlock the folder when it is destroyed, while the original still counts on the
  // lock.
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  // Asks the system again instead of trusting the constructor, since the flag can fail to take,
  // for example on a file system without it. The caller skips its row in that case.
  bool refusesWriting() const { return ::access(mPath.constData(), W_OK) != 0; }

 private:
  // The execute bits stay on because a folder without them cannot be entered, and the example
  // inside must still open.
  static constexpr QFile::Permissions kReadOnly = QFile::ReadOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::ExeGroup |
                                                  QFile::ReadOther | QFile::ExeOther;
  // Reads the folder's flags, changes the one bit and writes them back, so that other flags set on
  // it survive. Returns true only when both the read and the write succeeded.
  bool setImmutable(bool on) {
    const int fd = ::open(mPath.constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;  // the kernel reads and writes an int, whatever the header says
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    // After a failed read the short circuit skips the write, so flags built from the initial 0
    // never reach the folder.
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }

  QByteArray mPath;
  // True only if this object set the flag itself, so the destructor does not clear one it did not
  // set.
  bool mImmutable = false;
};

}  // namespace

/// Records the links the desktop would open.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QStringList urls;
 public slots:
  // The desktop services call this slot by the name given in initTestCase(), so renaming it here
  // alone would break the link recording.
  void openUrl(const QUrl& url) { urls << url.toString(); }
};

// The temporary folder and the program folder last for the whole class, so files of one row are
// still there in the next. Tests remove the leftovers that would mislead them; init() resets only
// the settings and the recorded links.
class WorkspaceRunTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ProgramFolder> mPrograms;
  QTemporaryDir mFolder;
  UrlRecorder mUrls;

  // Writes a script and first removes the report an earlier row left under the same name: for
  // "ends.imp" that is "ends.velto-out". QFile::remove does not delete a folder of that name, so
  // runEnds() clears that itself.
  QString script(const QString& name, const QByteArray& text) {
    const QString path = mFolder.filePath(name);
    QFile::remove(path.left(path.lastIndexOf('.')) + ".velto-out");
    writeFile(path, text);
    return path;
  }

  /// A window with `path` open, its Run started.
  static std::unique_ptr<Workspace> run(const QString& path) {
    auto window = std::make_unique<Workspace>();
    if (!window->on_open(path)) return nullptr;
    window->on_run();
    return window;
  }

  // The spy sees only signals sent after this call. Call it straight after on_run(), before the
  // event loop gets a turn, or the first output may already have passed and the wait runs to its
  // limit.
  static bool waitOutput(Workspace& window) {
    QSignalSpy out(&window, &Workspace::output_receieved);
    return out.wait(kHangMs);
  }

 private slots:
  void initTestCase() {
    // A failure here makes Qt Test skip all the test functions, so init() never gets to clear a
    // store that is not private to the tests.
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    mPrograms = std::make_unique<ProgramFolder>();
    // Sends the Contact Support link to the recorder, so that no mail program opens during the
    // tests.
    QDesktopServices::setUrlHandler("mailto", &mUrls, "openUrl");
  }
  void cleanupTestCase() {
    QDesktopServices::unsetUrlHandler("mailto");
    mPrograms.reset();
  }
  // Runs before every data row, not just once per test function. The engine is set after the store
  // is cleared, since clearing would drop it; tests that need another program set it later
  // themselves.
  void init() {
    clearStore();
    gCSettings.setCommandLineToolName(VELTO_FAKE_ENGINE);
    mUrls.urls.clear();
  }

  void runEnds_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("action");  // "", "stop" or "kill" (from outside)
    QTest::addColumn<bool>("contactSupport");
    QTest::addColumn<QString>("pane");
    // Null and "" differ here: null means nothing exists at the report's path, "" means something
    // is there that yields no text.
    QTest::addColumn<QString>("file");  // null: no output file
    QTest::addColumn<QString>("history");
    QTest::addColumn<int>("crashBoxes");
    QTest::addColumn<bool>("plotsAvailable");
    // One character of two bytes in UTF-8. In the split-out row both bytes must come out as this
    // single character in the pane, the history and the file.
    const QString e = QString::fromUtf8("\xC3\xA9");
    QTest::newRow("exit 0 with a report: the report, the stream kept as history")
        << QByteArray("fake out progress\nfake report REPORT\n") << "" << false << "REPORT"
        << "REPORT"
        << "\nprogress\n"
        << 0 << true;
    QTest::newRow("exit 1 with a report: the report, then the stream, also on disk")
        << QByteArray("fake out progress\nfake report REPORT\nfake out ERROR: bad\nfake exit 1\n")
        << "" << false << "REPORT\nprogress\nERROR: bad\n"
        << "REPORT\nprogress\nERROR: bad\n"
        << "\nprogress\nERROR: bad\n"
        << 0 << false;
    QTest::newRow("no report: the stream is written, a split character whole")
        << QByteArray("fake out a\nfake split-out\n") << "" << false << "\na\n" + e + "\n"
        << "\na\n" + e + "\n"
        << "\na\n" + e + "\n"
        << 0 << true;
    QTest::newRow("no report, exit 2")
        << QByteArray("fake out a\nfake exit 2\n") << "" << false << "\na\n"
        << "\na\n"
        << "\na\n"
        << 0 << false;
    // The stream so far is "\nwaiting\n" and the stop text adds "\n\nVelto stopped by user.",
    // which gives the three line breaks in a row.
    const QString stopped = "\nwaiting\n\n\nVelto stopped by user.";
    QTest::newRow("stopped: no crash box, the stop text")
        << QByteArray("fake out waiting\nfake wait\n") << "stop" << false << stopped << stopped
        << stopped << 0 << false;
    // This row and the next differ only in the button pressed in the crash box: Contact Support
    // must open the mail link, OK must open nothing.
    QTest::newRow("killed from outside, Contact Support")
        << QByteArray("fake out waiting\nfake wait\n") << "kill" << true << "\nwaiting\n"
        << "\nwaiting\n"
        << "\nwaiting\n"
        << 1 << false;
    QTest::newRow("killed from outside, OK")
        << QByteArray("fake out waiting\nfake wait\n") << "kill" << false << "\nwaiting\n"
        << "\nwaiting\n"
        << "\nwaiting\n"
        << 1 << false;
    // The expected file text is "" because a folder cannot be read as a file, while the existence
    // check still finds it. The stream must appear in the pane just once although it could not be
    // saved.
    QTest::newRow("exit 1, a folder in place of the report: the stream once")
        << QByteArray("fake out a\nfake exit 1\nFOLDER") << "" << false << "\na\n"
        << ""
        << "\na\n"
        << 0 << false;
    QTest::newRow("a program that cannot start")
        << QByteArray("NOTEXECUTABLE") << "" << false << "\n"
        << QString() << "" << 1 << false;
  }
  void runEnds() {
    QFETCH(QByteArray, text);
    QFETCH(QString, action);
    QFETCH(bool, contactSupport);
    QFETCH(QString, pane);
    QFETCH(QString, file);
    QFETCH(QString, history);
    QFETCH(int, crashBoxes);
    QFETCH(bool, plotsAvailable);
    // The file is written without being given execute permission, so starting it fails.
    if (text == "NOTEXECUTABLE") {
      const QString engine = mFolder.filePath("not-executable");
      QVERIFY(writeFile(engine, "#!/bin/sh\n"));
      gCSettings.setCommandLineToolName(engine);
    }
    const QString path = script("ends.imp", text);
    const QString report = mFolder.filePath("ends.velto-out");
    // Clears a report folder left by an earlier row, which would otherwise stand in the way of
    // this row's report.
    QDir(report).removeRecursively();
    if (text.endsWith("FOLDER")) QVERIFY(QDir().mkpath(report));
    dialogs::Script dialogs;
    // An answer is queued for every row, but only the rows with a crash box use it. The number of
    // boxes is checked through the recorded requests.
    dialogs.answers << (contactSupport ? dialogs::Answer::pressedExtra(0)
                                       : dialogs::Answer::pressed(QMessageBox::Ok));
    auto window = std::make_unique<Workspace>();
    QVERIFY(window->on_open(path));
    // The spies exist before the run starts because a program that cannot start may end the run
    // inside on_run().
    QSignalSpy finished(window.get(), &Workspace::process_finished);
    QSignalSpy disabled(window.get(), &Workspace::disable_plot);
    window->ui->actionAuto_plot->setChecked(false);  // the end without a drawing
    window->on_run();
    if (!action.isEmpty()) {
      // Waits until the engine has shown output, so that there is a running process to stop and
      // its pid file can be read.
      QVERIFY(waitOutput(*window));
      QVERIFY(!window->ui->actionRun->isEnabled());
      QVERIFY(window->ui->actionStop->isEnabled());
      if (action == "stop")
        window->on_stop();
      else
        QCOMPARE(::kill(readText(path + ".pid").toInt(), SIGKILL), 0);
    }
    // wait() waits for a further signal, so it would time out if the run had already ended; the
    // first half covers that case.
    QVERIFY(!finished.isEmpty() || finished.wait(kHangMs));
    QTest::qWait(50);  // nothing more may follow the end
    QCOMPARE(finished.size(), 1);

    QCOMPARE(window->ui->te_Out->toPlainText(), pane);
    QCOMPARE(readText(window->outputFileName()), file);
    // The text comparison above cannot tell a missing report from an empty or unreadable one, so
    // existence is checked separately.
    QCOMPARE(QFile::exists(window->outputFileName()), !file.isNull());
    QCOMPARE(window->mIterationHistory, history);
    QCOMPARE(dialogs.requests.size(), crashBoxes);
    for (const dialogs::Request& box : dialogs.requests) {
      QCOMPARE(box.title, QString("Error!"));
      QCOMPARE(box.text, kCrash);
      QCOMPARE(box.extraButtons.size(), 1);
      QCOMPARE(box.extraButtons.first().text, QString("Contact Support"));
      QCOMPARE(box.extraButtons.first().role, QMessageBox::ActionRole);
    }
    QCOMPARE(mUrls.urls,
             contactSupport ? QStringList{"mailto:support@example.org"} : QStringList{});
    QCOMPARE(window->mPlotsAvailable, plotsAvailable);
    // Only the program that cannot start has a null file, so it counts as not ended and
    // disable_plot is expected 0 times. A run that ended without plots expects it once, and one
    // with plots 0 times.
    const bool ended = file.isNull() == false;
    QCOMPARE(disabled.size(), ended && !plotsAvailable ? 1 : 0);
    QCOMPARE(window->ui->tb_saveAll_plot->isEnabled(), plotsAvailable);
    QVERIFY(window->ui->actionRun->isEnabled());
    QVERIFY(!window->ui->actionStop->isEnabled());
  }

  // Progress is shown as it comes, not held to the end: the engine holds its
  // end until the test has seen the last progress line in the pane.
  void progressIsShownWhileTheEngineRuns() {
    // The doubled backslashes put a literal \n into the script, which the fake engine prints as a
    // line break. With the stream's own leading break, the history starts "\n\nITERATION
    // HISTORY:\n\n".
    const QString path = script("progress.imp",
                                "fake out \\nITERATION HISTORY:\\n\nfake lines 3\nfake hold\n"
                                "fake report REPORT\n");
    auto window = std::make_unique<Workspace>();
    QVERIFY(window->on_open(path));
    QSignalSpy finished(window.get(), &Workspace::process_finished);
    window->ui->actionAuto_plot->setChecked(false);
    window->on_run();
    const QString last = "  Chain 1 completed iteration 3 on 12:00:00\n";
    QTRY_VERIFY_WITH_TIMEOUT(window->ui->te_Out->toPlainText().endsWith(last), kHangMs);
    // These checks show that the last line arrived during the run: the engine is held and cannot
    // have ended yet.
    QVERIFY(window->mProcess.running());
    QVERIFY(finished.isEmpty());
    QVERIFY(window->ui->actionStop->isEnabled());
    // The fake engine's hold ends when this file appears beside the script.
    QVERIFY(writeFile(path + ".go", ""));
    QVERIFY(finished.wait(kHangMs));
    // The report replaces the stream in the pane, while the history keeps the progress lines.
    QCOMPARE(window->ui->te_Out->toPlainText(), QString("REPORT"));
    QVERIFY(window->mIterationHistory.startsWith("\n\nITERATION HISTORY:\n\n"));
    QVERIFY(window->mIterationHistory.endsWith(last));
  }

  // Error text from the running engine joins the stream; Run stays disabled
  // and the exit code decides the outcome.
  void standardErrorIsAppendedDuringTheRun() {
    // The engine goes on only once the test has seen its last text, so the
    // two channels' texts cannot meet in one turn of the event loop.
    const QString path = script("stderr.imp",
                                "fake out one\nfake hold\nfake err problem\n"
                                "fake hold\nfake out two\n");
    auto window = std::make_unique<Workspace>();
    QVERIFY(window->on_open(path));
    QSignalSpy finished(window.get(), &Workspace::process_finished);
    // Created before the run so that no error text can slip past it.
    QSignalSpy err(&window->mProcess, &ProcessHandling::did_sendErr);
    window->on_run();
    QVERIFY(waitOutput(*window));
    QVERIFY(writeFile(path + ".go", ""));
    QVERIFY(err.wait(kHangMs));
    QVERIFY(finished.isEmpty());
    QVERIFY(!window->ui->actionRun->isEnabled());
    QVERIFY(window->ui->actionStop->isEnabled());
    // The script holds twice, so the release file is written a second time to let "two" through.
    QVERIFY(writeFile(path + ".go", ""));
    QVERIFY(finished.wait(kHangMs));
    // The error text gets its own "Velto Studio:" heading between the two output lines. Since the
    // engine exits with 0, the plots stay available in spite of it.
    const QString stream = "\none\n\nVelto Studio:\n\nproblem\ntwo\n";
    QCOMPARE(window->ui->te_Out->toPlainText(), stream);
    QCOMPARE(window->mIterationHistory, stream);
    QCOMPARE(readText(window->outputFileName()), stream);
    QVERIFY(window->mPlotsAvailable);
  }

  // Stop while the engine floods its pipe: what it wrote before the kill and
  // the pane has not taken yet must not follow the stop line, neither in the
  // pane nor in the history or the saved report.
  void stopLineComesLast() {
    const QString path = script("flood.imp", "fake out started\nfake lines 200000\nfake wait\n");
    auto window = std::make_unique<Workspace>();
    QVERIFY(window->on_open(path));
    window->ui->actionAuto_plot->setChecked(false);
    QSignalSpy finished(window.get(), &Workspace::process_finished);
    window->on_run();
    QVERIFY(waitOutput(*window));
    // Called at the first output, when most of the 200000 lines are still to come, so the kill
    // meets a full stream.
    window->on_stop();
    QVERIFY(finished.wait(kHangMs));
    const QString stop = "\n\nVelto stopped by user.";
    const QString pane = window->ui->te_Out->toPlainText();
    // Only the last 200 characters go into the failure message, as the pane can hold a very long
    // text.
    QVERIFY2(pane.endsWith(stop), qPrintable(pane.right(200)));
    QCOMPARE(pane.count(stop), 1);
    QCOMPARE(window->mIterationHistory, pane);
    QCOMPARE(readText(window->outputFileName()), pane);
  }

  // A failed run shows the engine's reason, not the top of a long report.
  void aFailedRunShowsItsFirstError() {
    // The line breaks are escaped so that all 300 report lines fit on one script line. That is far
    // more than the window shows at once, so the error is in view only if the pane scrolled to it.
    QByteArray report = "fake report ";
    for (int i = 1; i <= 300; ++i) report += "report line " + QByteArray::number(i) + "\\n";
    const QString path = script("failed.imp", report + "\nfake out ERROR: first reason\n"
                                                       "fake out ERROR: second reason\nfake exit 1\n");
    auto window = std::make_unique<Workspace>();
    QVERIFY(window->on_open(path));
    window->ui->actionAuto_plot->setChecked(false);
    window->resize(900, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), testing_support::kHangMs));
    QSignalSpy finished(window.get(), &Workspace::process_finished);
    window->on_run();
    QVERIFY(finished.wait(kHangMs));
    QTextEdit* pane = window->ui->te_Out;
    QVERIFY(pane->isVisible());
    // The cursor must be on the first of the two errors, not on the last line added.
    QCOMPARE(pane->textCursor().block().text(), QString("ERROR: first reason"));
    // The pane shown during the run gets its size from the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(pane->viewport()->height() > 100, kHangMs);
    // cursorRect() is given in viewport coordinates, so lying within the viewport's rectangle
    // means the line can be seen. The height check comes first because a pane not yet laid out
    // would make this meaningless.
    const QRect line = pane->cursorRect();
    QVERIFY2(pane->viewport()->rect().contains(line),
             qPrintable(QString("line at %1 in a view of height %2")
                            .arg(line.top())
                            .arg(pane->viewport()->height())));
  }

  // A shipped example in a folder that cannot be written runs, or is saved,
  // from the user's copy in the documents folder, and the user is told where.
  // A copy there that the user changed is replaced only when the user agrees.
  void aReadOnlyExampleRunsFromTheUsersCopy_data() {
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QByteArray>("copyThere");  // "": none
    // NoButton means that no question is expected and no answer is queued.
    QTest::addColumn<int>("answer");            // to the question about a changed copy
    QTest::addColumn<bool>("save");             // an edit saved instead of a run
    QTest::addColumn<bool>("moved");            // the window holds the copy afterwards
    const int none = int(QMessageBox::NoButton);
    QTest::newRow("writable: runs in place") << false << QByteArray() << none << false << false;
    QTest::newRow("read-only: copied, runs there") << true << QByteArray() << none << false << true;
    // The user is still told where the copy lies, although nothing is asked: every row that moves
    // expects that message.
    QTest::newRow("read-only: an equal copy is used unasked")
        << true << QByteArray(kExampleScript) << none << false << true;
    QTest::newRow("read-only: a changed copy, replaced")
        << true << QByteArray("# mine\n") << int(QMessageBox::Yes) << false << true;
    // Refusing the replacement also calls off the run, so the window keeps the shipped file and no
    // report is written.
    QTest::newRow("read-only: a changed copy, kept")
        << true << QByteArray("# mine\n") << int(QMessageBox::No) << false << false;
    QTest::newRow("read-only: Save writes the edit into the copy")
        << true << QByteArray() << none << true << true;
  }
  void aReadOnlyExampleRunsFromTheUsersCopy() {
    QFETCH(bool, readOnly);
    QFETCH(QByteArray, copyThere);
    QFETCH(int, answer);
    QFETCH(bool, save);
    QFETCH(bool, moved);
    const QString name = "Ex6.1 - Random Intercept Regression";
    const QString examples = mPrograms->filePath("User Guide Examples/" + name);
    QDir(examples).removeRecursively();
    QVERIFY(QDir().mkpath(examples));
    const QString example = examples + "/first.imp";
    QVERIFY(writeFile(example, kExampleScript));
    QVERIFY(writeFile(examples + "/first.dat", "1 2\n"));
    const QString copies = QDir::homePath() + "/Documents/Velto Examples/" + name;
    QDir(copies).removeRecursively();
    if (!copyThere.isEmpty()) {
      QVERIFY(QDir().mkpath(copies));
      QVERIFY(writeFile(copies + "/first.imp", copyThere));
      // The data file equals the shipped one, so only the script can make the copy count as
      // changed.
      QVERIFY(writeFile(copies + "/first.dat", "1 2\n"));
    }
    // Declared before the window, so it is destroyed after it, and the folder is unlocked even
    // when a check ends the test early.
    std::unique_ptr<ReadOnlyFolder> locked;
    if (readOnly) {
      // As installed: the files read-only too, which their copies must not be.
      for (const QString& file : {example, examples + "/first.dat"})
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
      locked = std::make_unique<ReadOnlyFolder>(examples);
      if (!locked->refusesWriting()) QSKIP("no way here to make a folder refuse new files");
    }

    auto window = std::make_unique<Workspace>();
    QVERIFY(window->on_open(example));
    window->ui->actionAuto_plot->setChecked(false);
    dialogs::Script dialogs;
    if (answer != int(QMessageBox::NoButton))
      dialogs.answers << dialogs::Answer::pressed(QMessageBox::StandardButton(answer));
    QSignalSpy finished(window.get(), &Workspace::process_finished);
    if (save) {
      // The cursor of a newly opened script is at its start, so the edit ends up in front of the
      // text, as the check of the copy below expects.
      window->ui->te_SyntaxEditor->textCursor().insertText("# edited\n");
      QVERIFY(window->on_save());
    } else {
      window->on_run();
      // The row that keeps a changed copy starts no engine, so waiting there would only time out.
      if (moved || !readOnly) QVERIFY(finished.wait(testing_support::kHangMs));
    }

    const QString held = moved ? copies + "/first.imp" : example;
    QCOMPARE(window->mFile.fileName(), held);
    QCOMPARE(window->windowTitle(), QString("first.imp"));
    QStringList texts;
    for (const dialogs::Request& request : dialogs.requests) texts << request.text;
    const QString question = "Your documents folder already holds a copy of this example that "
                             "differs from it:\n" + copies + "\n\nReplace that copy with the example?";
    const QString told = "The examples folder of this installation cannot be written to, so the "
                         "example was copied to your documents folder:\n" + copies;
    // The order matters: the question comes before the notice. A replaced copy gives both, a kept
    // one only the question, and a writable folder neither.
    QStringList expected;
    if (answer != int(QMessageBox::NoButton)) expected << question;
    if (moved) expected << told;
    QCOMPARE(texts, expected);

    // The shipped files stay as they were; the copy holds them, or the user's.
    QCOMPARE(readText(example), QString(kExampleScript));
    if (readOnly) {
      // The exact list shows that neither a report nor any other file was left in the locked
      // folder.
      QCOMPARE(QDir(examples).entryList(QDir::Files), QStringList({"first.dat", "first.imp"}));
      const QString script = readText(copies + "/first.imp");
      // A saved edit gives "# edited\n" plus the example, a run from the copy gives the plain
      // example, and a refused replacement leaves the user's "# mine\n".
      QCOMPARE(script, moved ? (save ? "# edited\n" + QString(kExampleScript) : QString(kExampleScript))
                             : QString(copyThere));
      QCOMPARE(readText(copies + "/first.dat"), QString("1 2\n"));
      if (moved) QVERIFY(QFileInfo(copies + "/first.imp").permissions() & QFile::WriteOwner);
    } else {
      QVERIFY(!QFileInfo::exists(copies));
    }
    // A run went where the window's script is: its report lies beside it.
    if (!save) {
      // In the row that keeps the copy no report exists, so both sides are null strings.
      QCOMPARE(readText(QFileInfo(held).absolutePath() + "/first.velto-out"),
               moved || !readOnly ? QString("REPORT") : QString());
      QCOMPARE(finished.size(), moved || !readOnly ? 1 : 0);
    }
  }

  // A Stop that comes when the engine has already ended leaves the flag set;
  // the next run's crash must still be reported.
  void aStopAfterTheEndDoesNotSilenceTheNextCrash() {
    const QString path = script("late.imp", "fake out waiting\nfake wait\n");
    dialogs::Script dialogs;
    auto window = std::make_unique<Workspace>();
    QVERIFY(window->on_open(path));
    // No engine has been started yet, so this stop finds nothing to end, just like one that comes
    // too late.
    window->on_stop();
    QSignalSpy finished(window.get(), &Workspace::process_finished);
    window->on_run();
    QVERIFY(waitOutput(*window));
    QCOMPARE(::kill(readText(path + ".pid").toInt(), SIGKILL), 0);
    QVERIFY(finished.wait(kHangMs));
    QCOMPARE(dialogs.requests.size(), 1);
    QCOMPARE(dialogs.requests.first().text, kCrash);
  }

  // Run is ignored while an engine is running. A second start would show as a new pid or a new
  // trace folder, and replacing that folder would take it away from the engine still using it.
  void aSecondRunWaitsForTheFirst() {
    const QString path = script("twice.imp", "fake out waiting\nfake wait\n");
    auto window = std::make_unique<Workspace>();
    QVERIFY(window->on_open(path));
    window->on_run();
    QVERIFY(waitOutput(*window));
    const QString pid = readText(path + ".pid");
    const QString trace = window->mTempDir->path();
    window->on_run();
    // Gives a wrongly started second engine time to overwrite the pid file.
    QTest::qWait(200);
    QCOMPARE(readText(path + ".pid"), pid);
    QCOMPARE(window->mTempDir->path(), trace);
    QVERIFY(QFileInfo(trace).isDir());
    QSignalSpy finished(window.get(), &Workspace::process_finished);
    window->on_stop();
    QVERIFY(finished.wait(kHangMs));
  }

  // An input file of the outside program is not pre-read and gets no new
  // trace folder: the program gets the input and the output file.
  void outsideProgramInputRunsWithoutPreReading() {
    // The fake engine also plays the outside program, so that its arguments are recorded. init()
    // clears this setting before the next test.
    gCSettings.setMplusToolName(VELTO_FAKE_ENGINE);
    // If this input were pre-read, its first line would name a program that is no configured
    // engine and the run would be refused, as in the CANARY row below.
    const QString path = script("outside.inp", "#!/bin/false\nfake out outside\n");
    auto window = std::make_unique<Workspace>();
    QVERIFY(window->on_open(path));
    const QString trace = window->mTempDir->path();
    QSignalSpy finished(window.get(), &Workspace::process_finished);
    window->on_run();
    QVERIFY(finished.wait(kHangMs));
    // Just the two paths, one per line, without the "--output" option that the engine itself is
    // given.
    QCOMPARE(readText(path + ".args"), path + "\n" + window->outputFileName() + "\n");
    QCOMPARE(window->mTempDir->path(), trace);
    QCOMPARE(window->ui->te_Out->toPlainText(), QString("\noutside\n"));
  }

  // What the script's first line and a BYGROUP statement start.
  void engineLineAndTraceFolder_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("traceFolder");
    QTest::addColumn<QString>("pane");
    QTest::newRow("no engine line: the configured engine with a trace folder")
        << QByteArray("fake out ran\n") << true << true << "\nran\n";
    // LINK becomes a symbolic link to the fake engine, so the path differs from the setting while
    // the program is the same.
    QTest::newRow("the configured engine by another spelling")
        << QByteArray("#!LINK\nfake out ran\n") << true << true << "\nran\n";
    QTest::newRow("BYGROUP starts without a trace folder")
        << QByteArray("BYGROUP: g;\nfake out ran\n") << true << false << "\nran\n";
    // The traceFolder value has no effect in this row, since the test returns before the arguments
    // are compared.
    QTest::newRow("a program that is no engine never starts")
        << QByteArray("#!CANARY\nfake out ran\n") << false << false
        << "\nVelto Studio:\n\nERROR: The script's first line names a program that is not a "
           "configured engine.\n See 'CANARY'\n Choose the engine in Preferences.";
  }
  void engineLineAndTraceFolder() {
    QFETCH(QByteArray, text);
    QFETCH(bool, started);
    QFETCH(bool, traceFolder);
    QFETCH(QString, pane);
    const QString link = mFolder.filePath("engine-link");
    const QString canary = mFolder.filePath("canary");
    // A link cannot be created over an existing one, so that of the previous row has to go first.
    QFile::remove(link);
    QVERIFY(QFile::link(VELTO_FAKE_ENGINE, link));
    // If this script were ever run, it would leave a file named after itself with ".started"
    // added, which the test looks for.
    QVERIFY(writeFile(canary, "#!/bin/sh\ntouch \"$0.started\"\n"));
    QVERIFY(QFile::setPermissions(canary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QFile::remove(canary + ".started");
    // The placeholders stand for paths known only at run time; rows without them pass through
    // unchanged.
    text.replace("LINK", link.toUtf8()).replace("CANARY", canary.toUtf8());
    pane.replace("CANARY", canary);
    const QString path = script("line.imp", text);
    // The arguments file is the proof that the engine started, so one left by an earlier row would
    // hide a refusal.
    QFile::remove(path + ".args");

    auto window = std::make_unique<Workspace>();
    QVERIFY(window->on_open(path));
    QSignalSpy finished(window.get(), &Workspace::process_finished);
    window->ui->actionAuto_plot->setChecked(false);
    window->on_run();
    QVERIFY(!finished.isEmpty() || finished.wait(kHangMs));
    QTest::qWait(200);  // a wrongly started canary has time to leave its mark
    QVERIFY(!QFile::exists(canary + ".started"));
    QCOMPARE(window->ui->te_Out->toPlainText(), pane);
    QVERIFY(window->ui->actionRun->isEnabled());
    QCOMPARE(QFile::exists(path + ".args"), started);
    if (!started) return;
    // The engine records one argument per line in the order given, so this list checks their order
    // too. A BYGROUP script must end after the output file, without "--traceplot".
    QStringList expected{path, "--output", window->outputFileName()};
    if (traceFolder) expected << "--traceplot" << window->mTempDir->path();
    QCOMPARE(readText(path + ".args"), expected.join('\n') + '\n');
  }
};

QTEST_MAIN(WorkspaceRunTest)
#include "workspace_run_test.moc"
