// Text files: lines in step with the text, the data-file separator and header,
// the examples folder, the dialogs' start paths, and saves that never leave a
// cut-off file behind.
#include "files/file_handling.hpp"

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <functional>

#include "platform/dialogs.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"

using namespace settings_fixture;

namespace {

// An unreadable or missing file gives the same empty bytes as an empty file, so a comparison with
// non-empty bytes also proves that the file is there.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Saves `text` over `path` and tells what went wrong with the failure
/// expected: false, one warning with the path and a reason, the lines kept.
QByteArray saveFailureProblem(FileHandling& file, const QString& text, const QString& path) {
  // Copied before the save, so that the last check can tell whether the failed save touched the
  // lines.
  const QStringList lines = file.lines();
  // Catches the dialogs of this one save; requests made before it are not counted, which lets the
  // size be compared with exactly 1.
  dialogs::Script script;
  if (file.save(text)) return "the save succeeded";
  if (script.requests.size() != 1) return QByteArray::number(script.requests.size()) + " dialogs";
  const dialogs::Request& request = script.requests.first();
  const QString start = "Unable to save the file\n" + path + "\n";
  // The text has to go on after the path: a text that equals `start` has no reason in it and is
  // handed back as the problem, as are a wrong title and a wrong kind of dialog.
  if (request.kind != dialogs::Request::Kind::Message || request.title != "Warning" ||
      !request.text.startsWith(start) || request.text.size() == start.size())
    return "warning " + request.title.toUtf8() + ": " + request.text.toUtf8();
  if (file.lines() != lines) return "the lines changed";
  // Empty means that the failure went as expected; any other result is the message the test
  // prints.
  return {};
}

// Callers compare the result with this text to skip the test instead of failing it, so a check
// that finds its preconditions missing returns it too.
constexpr const char* kNoUnprivilegedUser = "cannot become an unprivileged user";

/// Runs `check` as the unprivileged user "nobody" when the test runs as
/// root, who writes even read-only files; in a child process, since root
/// cannot be regained. Gives what `check` gives.
QByteArray asUnprivileged(const std::function<QByteArray()>& check) {
  // Without root the check runs right here, in the test's own process. As root it runs in a forked
  // copy: what it changes in memory ends with the child, and the parent sees just the returned
  // bytes and what was written to disk.
  if (geteuid() != 0) return check();
  int channel[2];
  if (pipe(channel) != 0) return kNoUnprivilegedUser;
  const pid_t child = fork();
  if (child == 0) {
    // The child keeps the writing end, the parent the reading end.
    close(channel[0]);
    // The order matters: groups are dropped first and the user last, because after setuid the
    // process no longer has the right to change its groups. If one step fails, the check is not
    // run at all.
    const QByteArray problem =
        setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0
            ? check()
            : QByteArray(kNoUnprivilegedUser);
    // A short write must not pass for the whole message, so it becomes exit status 1. An empty
    // problem writes 0 bytes, which equals its size and counts as written.
    const bool written = write(channel[1], problem.constData(), problem.size()) == problem.size();
    // Ends the child without going back into the test: the caller's QTemporaryDir is not destroyed
    // here, exit handlers do not run a second time, and the remaining checks stay with the parent.
    _exit(written ? 0 : 1);
  }
  // Has to come before the reading: while the parent itself held a writing end open, read would
  // never report the end of the data. After a failed fork this closes the last writing end, so the
  // loop below stops at once.
  close(channel[1]);
  QByteArray problem;
  char buffer[512];
  // Reads until the child has closed its end, in pieces of up to 512 bytes. Emptying the pipe
  // before waiting keeps a child with a long message from blocking on a full pipe while the parent
  // waits for it.
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) problem.append(buffer, n);
  close(channel[0]);
  int status = 0;
  // The test for a failed fork comes first, since waitpid with -1 would wait for any child. A
  // child ended by a signal, as after a crash, fails WIFEXITED and is reported too, so its missing
  // message is not taken for success.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return "the unprivileged save did not finish";
  return problem;
}

/// While it lives, no file of this process may grow beyond `bytes`: writing
/// past it fails as on a full disk, for every user including root.
class FileSizeLimit {
 public:
  // The old limit is fetched first, because the destructor puts it back and the new limit is built
  // from it.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &mPrevious);
    // By default SIGXFSZ ends the process when a write crosses the limit. Ignored, it lets the
    // write return an error that the code under test can report.
    mHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Starting from the old values keeps the hard limit. Just the soft one is lowered, and a
    // process may raise that again up to the hard one without being root.
    rlimit limit = mPrevious;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit goes back before the signal handler, so that at no moment the low limit stands
  // together with the default action that ends the process.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &mPrevious);
    std::signal(SIGXFSZ, mHandler);
  }
  // A copy would restore the limit when the first of the two is destroyed, while the other still
  // counts on it.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit mPrevious{};
  void (*mHandler)(int) = SIG_DFL;
};

}  // namespace

// Qt Test runs the private slots: a slot ending in _data fills the table for the slot of the same
// name, which then runs once per row. The tests build their own FileHandling and temporary folder;
// what they share are the settings store and the program folder, which have to be put back.
class FileHandlingTest : public QObject {
  Q_OBJECT

 private slots:
  // When this check fails, Qt Test runs none of the tests, so clearStore is not reached on a store
  // that is not private.
  void initTestCase() { QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded); }
  // Runs before each row as well, so a folder remembered by one save or selection does not become
  // the start of the next.
  void init() { clearStore(); }

  // Line 1 is the header candidate; lines 2 to 21 decide the separator.
  void separatorAndHeader_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("detect");  // detectSeparator before detectHeader
    // What detectSeparator returns, and also whether the test expects no warning. Rows that do not
    // call it hold true here, so they expect no dialog.
    QTest::addColumn<bool>("consistent");
    QTest::addColumn<bool>("isHeader");
    QTest::addColumn<QString>("header");
    // Signs, a decimal point and a small e are part of numbers: "-4.5", "5e2" and "+6" leave the
    // tab as the consistent separator.
    QTest::newRow("tab") << "1\t2\n3\t-4.5\n5e2\t+6" << true << true << false << QString();
    QTest::newRow("comma and blank, line 1 with a blank")
        << "1, 2\n1, 2\n3, 4" << true << true << true << "1, 2";
    QTest::newRow("comma, line 1 of number characters")
        << "-1.5,2e3,.5\n1,2,3\n4,5,6" << true << true << false << QString();
    // The outer blanks go and the two tabs shrink to one blank: "  id\t\tscore  " is expected as
    // "id score".
    QTest::newRow("names as line 1, white space simplified")
        << "  id\t\tscore  \n1\t2\n3\t4" << true << true << true << "id score";
    QTest::newRow("capital exponent") << "x,y\n1.5E3,2\n3,4" << true << false << true << "x,y";
    QTest::newRow("one line: blank separator") << "1 2 3" << true << true << false << QString();
    QTest::newRow("only lines 2 to 21 count")
        << "a b\n" + QString("1 2\n").repeated(20) + "1;2" << true << true << true << "a b";
    // Digits and a comma make a header here, while in the rows after a detected comma they do not:
    // the answer of detectHeader depends on detectSeparator having run.
    QTest::newRow("no separator yet: a comma in line 1 is a header")
        << "1,2\n3,4" << false << true << true << "1,2";
    // The NUL is joined on as a QChar, because a plain literal would end at it.
    QTest::newRow("no separator yet: NUL in line 1 is not")
        << QString("1") + QChar(0) + "2\n3" << false << true << false << QString();
  }
  void separatorAndHeader() {
    QFETCH(QString, text);
    QFETCH(bool, detect);
    QFETCH(bool, consistent);
    QFETCH(bool, isHeader);
    QFETCH(QString, header);
    dialogs::Script script;
    FileHandling file;
    file.setText(text);
    if (detect) QCOMPARE(file.detectSeparator(), consistent);
    // Starts as the opposite of the expected value, so detectHeader has to set it in both cases.
    bool ok = !isHeader;
    QCOMPARE(file.detectHeader(&ok), header);
    QCOMPARE(ok, isHeader);
    QCOMPARE(script.requests.size(), consistent ? 0 : 1);
    if (!consistent) {
      QCOMPARE(script.requests[0].title, QStringLiteral("Warning"));
      QCOMPARE(script.requests[0].text, QStringLiteral("Not a consistent separator"));
    }
  }

  // Text read from disk and saved back unchanged gives the same bytes.
  void linesAndTextRoundTrip_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    // The bytes c3 a4 are the UTF-8 form of one character, U+00E4, so this row fails if reading or
    // saving uses another encoding.
    QTest::newRow("no final line feed") << QByteArray("DATA: a.dat;\nNAMES: \xc3\xa4 b;")
                                        << QStringList{"DATA: a.dat;", "NAMES: \u00e4 b;"};
    // The final line feed shows up as a last empty line: two lines of text give three entries.
    // That entry is what lets the save write the line feed back.
    QTest::newRow("final line feed") << QByteArray("a\nb\n") << QStringList{"a", "b", ""};
    QTest::newRow("empty lines") << QByteArray("\n\n") << QStringList{"", "", ""};
    // One empty line, not an empty list; an empty list is the state after reset.
    QTest::newRow("empty file") << QByteArray() << QStringList{""};
  }
  void linesAndTextRoundTrip() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QTemporaryDir folder;
    const QString path = folder.filePath("script.imp");
    QVERIFY(writeFile(path, bytes));
    FileHandling file;
    QSignalSpy opened(&file, &FileHandling::did_open);
    QSignalSpy read(&file, &FileHandling::did_read);
    QSignalSpy saved(&file, &FileHandling::did_save);
    QVERIFY(file.open(path));
    bool ok = false;
    QCOMPARE(file.readText(&ok), QString::fromUtf8(bytes));
    QVERIFY(ok);
    QCOMPARE(file.lines(), lines);
    // Changes the file on disk first, so that a save which wrote nothing would leave these bytes
    // behind and be noticed.
    QVERIFY(writeFile(path, "something else"));
    QVERIFY(file.save(file.text()));
    QCOMPARE(contents(path), bytes);
    QCOMPARE(file.lines(), lines);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(read.size(), 1);
    QCOMPARE(saved.size(), 1);
  }

  void openKeepsTheNameAsPassed() {
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir("sub"));
    // The name keeps its "sub/.." as given, while mFolder is the tidied folder without it.
    const QString path = folder.path() + "/sub/../data.dat";
    QVERIFY(writeFile(path, "1 2\n"));
    FileHandling file;
    QVERIFY(file.open(path));
    QCOMPARE(file.fileName(), path);
    QCOMPARE(file.mFolder, folder.path());
    QVERIFY(file.hasFileName());
    // A missing file leaves the object invalid and nameless; the folder stays.
    QVERIFY(!file.open(folder.filePath("missing.dat")));
    QVERIFY(!file.hasFileName());
    QCOMPARE(file.mFolder, folder.path());
    QVERIFY(!file.isValid(false));
  }

  void isExample_data() {
    QTest::addColumn<QString>("file");  // below a folder with the examples link "link"
    QTest::addColumn<bool>("expected");
    QTest::newRow("directly in the examples folder") << "prog/User Guide Examples/a.imp" << false;
    QTest::newRow("one folder below") << "prog/User Guide Examples/Chapter 3/a.imp" << true;
    QTest::newRow("two folders below") << "prog/User Guide Examples/Chapter 3/x/a.imp" << false;
    QTest::newRow("beside the examples folder") << "prog/Chapter 3/a.imp" << false;
    // The path through the link does not contain the name of the examples folder, so comparing the
    // path as typed would miss it; the link has to be resolved.
    QTest::newRow("one below, through a link") << "link/Chapter 3/a.imp" << true;
    QTest::newRow("directly in, through a link") << "link/a.imp" << false;
    QTest::newRow("no file name") << QString() << false;
  }
  void isExample() {
    QFETCH(QString, file);
    QFETCH(bool, expected);
    QTemporaryDir root;
    QDir dir(root.path());
    QVERIFY(dir.mkpath("prog/User Guide Examples/Chapter 3/x"));
    QVERIFY(dir.mkpath("prog/Chapter 3"));
    QVERIFY(QFile::link(root.filePath("prog/User Guide Examples"), root.filePath("link")));
    // Set for the whole process, so it is emptied again at the end of the row.
    velto::studio::setProgramFolder(root.filePath("prog"));
    FileHandling handling;
    // The row without a name leaves the object as constructed: isExample has to answer false
    // without any file opened.
    if (!file.isEmpty()) {
      QVERIFY(writeFile(root.filePath(file), "DATA: a.dat;\n"));
      QVERIFY(handling.open(root.filePath(file)));
    }
    QCOMPARE(handling.isExample(), expected);
    velto::studio::setProgramFolder(QString());
  }

  void selectFileStartsInTheFolderAndFollowsTheChoice() {
    QTemporaryDir folder;
    const QString path = folder.filePath("model.imp");
    QVERIFY(writeFile(path, "x"));
    dialogs::Script script;
    // Answers are used up in order: the first dialog chooses the file, the second is cancelled.
    script.answers = {dialogs::Answer::chosen(path), dialogs::Answer::cancelled()};
    FileHandling file;
    // The folder need not exist: it is handed to the scripted dialog as its start path and
    // compared as text.
    file.mFolder = "/start";
    bool ok = false;
    QCOMPARE(file.selectFile(&ok), path);
    QVERIFY(ok);
    QCOMPARE(file.mFolder, folder.path());
    QCOMPARE(gCSettings.lastOpenFolder(), folder.path());

    // A cancelled selection clears the object: no name, no folder, no longer valid. A cancelled
    // save, in contrast, changes nothing.
    QCOMPARE(file.selectFile(&ok), QString());
    QVERIFY(!ok);
    QVERIFY(file.mFolder.isEmpty());
    QVERIFY(!file.isValid(false));

    QCOMPARE(script.requests.size(), 2);
    const dialogs::Request& first = script.requests[0];
    QCOMPARE(first.kind, dialogs::Request::Kind::OpenFile);
    QCOMPARE(first.parent, nullptr);
    QCOMPARE(first.title, QStringLiteral("Select file to open"));
    QCOMPARE(first.path, QStringLiteral("/start"));
    QCOMPARE(first.filter,
             QStringLiteral("Files (*.dat *.csv *.data *.txt *.velto-out *.inp *.out *imp)"));
    // The second dialog starts where the first choice was made, no longer in "/start".
    QCOMPARE(script.requests[1].path, folder.path());
  }

  void saveDialogStartPaths_data() {
    QTest::addColumn<bool>("textForm");  // saveTextAs rather than saveAs
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("hasFile");  // a file "current.imp" was opened
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("startPath");
    // The start path is the folder, a slash and the name; with an empty folder "s.imp" therefore
    // becomes "/s.imp".
    QTest::newRow("new object, suggested name") << false << QString() << false << "s.imp"
                                                << "/s.imp";
    QTest::newRow("new object, no name") << false << QString() << false << QString() << "/";
    // Without a suggested name the open file lends its last part, put into mFolder and not into
    // the folder it was opened from.
    QTest::newRow("current file's name in the folder")
        << false << "/f" << true << QString() << "/f/current.imp";
    QTest::newRow("suggested name over the current one") << false << "/f" << true << "s.imp"
                                                         << "/f/s.imp";
    QTest::newRow("text, new object") << true << QString() << false << "out.txt"
                                      << "/out.txt";
    QTest::newRow("text, the name given") << true << "/f" << true << "out.txt"
                                          << "/f/out.txt";
  }
  void saveDialogStartPaths() {
    QFETCH(bool, textForm);
    QFETCH(QString, folder);
    QFETCH(bool, hasFile);
    QFETCH(QString, name);
    QFETCH(QString, startPath);
    QTemporaryDir files;
    const QString current = files.filePath("current.imp");
    QVERIFY(writeFile(current, "old"));
    FileHandling file;
    if (hasFile) QVERIFY(file.open(current));
    // Set after open, which itself sets mFolder to the folder of the opened file and would replace
    // the row's value.
    file.mFolder = folder;
    dialogs::Script script;
    // The two methods take their arguments in opposite order: saveTextAs the name first, saveAs
    // the text first. The script has no answer, which counts as a cancelled dialog, so both return
    // false.
    QVERIFY(!(textForm ? file.saveTextAs(name, "new") : file.saveAs("new", name)));
    QCOMPARE(script.requests.size(), 1);
    const dialogs::Request& request = script.requests[0];
    QCOMPARE(request.kind, dialogs::Request::Kind::SaveFile);
    QCOMPARE(request.title, QStringLiteral("Enter file name to save"));
    QCOMPARE(request.path, startPath);
    QCOMPARE(request.filter,
             textForm
                 ? QStringLiteral("Text files (*.txt)")
                 : QStringLiteral("Files (*.dat *.csv *.data *.txt *.velto-out *.inp *.out *imp)"));
    // Cancelled: nothing changes.
    QCOMPARE(file.isValid(false), hasFile);
    QCOMPARE(file.fileName(), hasFile ? current : QString());
    QCOMPARE(contents(current), QByteArray("old"));
  }

  void saveAsTakesTheChosenName() {
    QTemporaryDir folder;
    const QString path = folder.filePath("new.imp");
    dialogs::Script script;
    script.answers = {dialogs::Answer::chosen(path)};
    FileHandling file;
    file.mFolder = "/start";
    QSignalSpy saved(&file, &FileHandling::did_save);
    QVERIFY(file.saveAs("DATA: a.dat;\n", QString()));
    QCOMPARE(contents(path), QByteArray("DATA: a.dat;\n"));
    QCOMPARE(file.fileName(), path);
    QVERIFY(file.isValid(false));
    // A save moves lastSaveFolder but leaves mFolder alone, unlike selectFile, which moves mFolder
    // to the folder of the choice.
    QCOMPARE(file.mFolder, QStringLiteral("/start"));
    QCOMPARE(gCSettings.lastSaveFolder(), folder.path());
    QCOMPARE(saved.size(), 1);
    QCOMPARE(script.requests.size(), 1);
  }

  void removeHeaderWritesTheRestBack() {
    QTemporaryDir folder;
    const QString path = folder.filePath("data.csv");
    QVERIFY(writeFile(path, "a,b\n1,2\n3,4\n"));
    FileHandling file;
    // The text has to be read as well as opened, as removeHeader works on the lines in memory.
    QVERIFY(file.open(path) && file.read());
    QVERIFY(file.removeHeader());
    QCOMPARE(contents(path), QByteArray("1,2\n3,4\n"));
  }

  void resetForgetsTheFileAndStartsInTheLastSaveFolder() {
    QTemporaryDir folder;
    QVERIFY(writeFile(folder.filePath("a.imp"), "x\ny"));
    // Stored before the reset, which takes its start folder from this setting and not from the
    // file opened below.
    gCSettings.setLastSaveFolder("/saved/here");
    FileHandling file;
    QVERIFY(file.open(folder.filePath("a.imp")) && file.read());
    file.reset();
    QVERIFY(!file.isValid(false));
    QVERIFY(!file.hasFileName());
    QVERIFY(file.lines().isEmpty());
    QCOMPARE(file.mFolder, QStringLiteral("/saved/here"));
  }

  void readOrSaveWithoutAFileWarns() {
    dialogs::Script script;
    FileHandling file;
    QSignalSpy saved(&file, &FileHandling::did_save);
    QVERIFY(!file.read());
    QVERIFY(!file.save("x"));
    QCOMPARE(script.requests.size(), 2);
    for (const dialogs::Request& request : script.requests) {
      QCOMPARE(request.kind, dialogs::Request::Kind::Message);
      QCOMPARE(request.parent, nullptr);
      QCOMPARE(request.icon, QMessageBox::Warning);
      QCOMPARE(request.title, QStringLiteral("Warning"));
      QCOMPARE(request.text, QStringLiteral("Error : isValid"));
    }
    QCOMPARE(saved.size(), 0);
  }

  // A failed save says why, keeps the lines and leaves the old file whole.
  void aFailedSaveWarnsAndKeepsTheOldFile_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("read-only file") << "read-only";
    QTest::newRow("folder removed after opening") << "removed";
    QTest::newRow("disk full while writing") << "full";
  }
  void aFailedSaveWarnsAndKeepsTheOldFile() {
    QFETCH(QString, failure);
    QTemporaryDir folder;
    const QString path = folder.filePath("model.imp");
    const QByteArray old = "DATA: a.dat;\nMODEL: y ~ x;\n";
    QVERIFY(writeFile(path, old));
    FileHandling file;
    QVERIFY(file.open(path) && file.read());
    QSignalSpy saved(&file, &FileHandling::did_save);
    // 21 bytes repeated 5000 times give 105000, far beyond the 4096 allowed in the disk-full case,
    // so the failure comes in the middle of the writing.
    const QString longText = QString("MODEL: y ~ x1 x2 x3;\n").repeated(5000);

    QByteArray problem;
    if (failure == "read-only") {
      QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
      // Anyone may add files to the folder: only the file's own permission stops the save.
      const auto everyone = QFileDevice::Permissions(0x7777);  // read, write, search
      // A QTemporaryDir is open to its owner alone, so the unprivileged user could not even reach
      // the file without this.
      QVERIFY(QFile::setPermissions(folder.path(), everyone));
      problem = asUnprivileged([&] {
        // Checked as the user who saves: if the file cannot be read or the folder not written, a
        // failure would have another cause than the one under test, and the test is skipped.
        return QFileInfo(path).isReadable() && QFileInfo(folder.path()).isWritable()
                   ? saveFailureProblem(file, longText, path)
                   : QByteArray(kNoUnprivilegedUser);
      });
      if (problem == kNoUnprivilegedUser) QSKIP(kNoUnprivilegedUser);
    } else if (failure == "removed") {
      QVERIFY(folder.remove());
      problem = saveFailureProblem(file, longText, path);
    } else {
      // Lives just for this block, so the reads and the test's own output below are free of the
      // limit.
      FileSizeLimit limit(4096);
      problem = saveFailureProblem(file, longText, path);
    }
    QVERIFY2(problem.isEmpty(), problem.constData());
    QCOMPARE(saved.size(), 0);
    if (failure == "removed") {
      QVERIFY(!QFileInfo::exists(path));
    } else {
      QCOMPARE(contents(path), old);
      // Hidden files are listed too, so a temporary file left behind by the failed save would show
      // up beside "model.imp".
      QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"model.imp"});
    }
  }

  // Where the folder refuses new files, the file itself is written in place.
  void aFolderThatRefusesNewFilesIsWrittenInPlace() {
    QTemporaryDir folder;
    const QString path = folder.filePath("model.imp");
    QVERIFY(writeFile(path, "old"));
    FileHandling file;
    QVERIFY(file.open(path));
    const auto everyone = QFileDevice::Permissions(0x6666);  // read, write
    QVERIFY(QFile::setPermissions(path, everyone));
    // Read and search without write: the unprivileged user can reach the file but cannot create
    // another beside it. In these values each hexadecimal digit stands for one of owner, user,
    // group and others.
    QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::Permissions(0x5555)));
    const QByteArray problem = asUnprivileged([&]() -> QByteArray {
      if (QFileInfo(folder.path()).isWritable()) return kNoUnprivilegedUser;
      dialogs::Script script;
      if (!file.save("new\n")) return "the save failed";
      // A save that succeeds must also be silent: the text of a warning comes back as the problem.
      return script.requests.isEmpty() ? QByteArray() : script.requests.first().text.toUtf8();
    });
    // Gives the owner the right to write back before any check can leave the test, since
    // QTemporaryDir could not delete the file from a read-only folder.
    QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::Permissions(0x7700)));
    if (problem == kNoUnprivilegedUser) QSKIP(kNoUnprivilegedUser);
    QVERIFY2(problem.isEmpty(), problem.constData());
    QCOMPARE(contents(path), QByteArray("new\n"));
  }
};

QTEST_MAIN(FileHandlingTest)
#include "file_handling_test.moc"
