// The single-instance hand-over: this process is the running instance, and
// the real program, started again, hands its first argument over and ends.
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "document/workspace.hpp"
#include "platform/dialogs.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "shell/main_window.hpp"
#include "shell/single_instance.hpp"
#include "support/hang_limit.hpp"
#include "workspace_fixture.hpp"

using namespace settings_fixture;

// One MainWindow lives through all the tests and plays the running instance. The tests share its
// server and its document area, so each makes its own signal spy, and the rows that open files
// close the earlier windows first.
class SingleInstanceTest : public QObject {
  Q_OBJECT

  QTemporaryDir mFolder;
  // The test's own runtime folder, short enough for a socket path.
  QTemporaryDir mRuntime{QStringLiteral("/tmp/velto-runtime-XXXXXX")};
  // Created in initTestCase(), once the environment and the store are ready. Declared after
  // mRuntime, it is destroyed before it, so the folder that holds the socket outlives the window.
  std::unique_ptr<MainWindow> mWindow;

  // Lists files in the order their windows were created, which makes the result comparable with an
  // expected list. Sub-windows without a Workspace are left out.
  QStringList openedFiles() const {
    QStringList files;
    for (QMdiSubWindow* sub : mWindow->documentArea()->subWindowList(QMdiArea::CreationOrder))
      if (Workspace* window = MainWindow::workspaceOf(sub)) files << window->mFile.fileName();
    return files;
  }

 private slots:
  // XDG_RUNTIME_DIR must be set before the window starts to listen, because the socket is placed
  // in that folder; a second start with another value would look elsewhere.
  void initTestCase() {
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    QVERIFY(mRuntime.isValid());
    // A runtime folder has to belong to its user alone, with read, write and search rights for the
    // owner and none for others.
    QFile(mRuntime.path()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", mRuntime.path().toUtf8());  // the second start inherits it
    clearStore();
    emit gCSettings.do_apply();
    mWindow = std::make_unique<MainWindow>();
    QVERIFY(!mWindow->checkSingleInstance());  // nobody else runs: this one listens
  }

  void theSocketIsPrivateToItsUser() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Canonical paths are compared because the temporary folder may be reached through a link.
    QCOMPARE(QFileInfo(runtime).canonicalFilePath(),
             QFileInfo(qEnvironmentVariable("XDG_RUNTIME_DIR")).canonicalFilePath());
    const QFileInfo socket(QDir(runtime).filePath(QString::fromLatin1(MainWindow::serverName)));
    QCOMPARE(mWindow->mSingleInstance->server().fullServerName(), socket.filePath());
    QVERIFY(socket.exists());
    // Qt puts a local server with a bare name into the temporary folder, so a socket there would
    // mean that the full path was not used.
    QVERIFY(!QFileInfo::exists(QDir::temp().filePath(QString::fromLatin1(MainWindow::serverName))));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // The mask keeps the six rights of group and others: mode 0700 leaves nothing and passes, 0750
    // leaves two and fails.
    QCOMPARE(socket.permissions() & others, QFile::Permissions());
    // The owner of the home folder stands for the current user.
    QCOMPARE(socket.ownerId(), QFileInfo(QDir::homePath()).ownerId());
  }

  // The second start runs in the test's folder; a relative argument means a
  // file there and is handed over as an absolute path.
  void aSecondStartHandsOverItsFirstArgument_data() {
    QTest::addColumn<QStringList>("arguments");
    // The text that the running instance's readyRead signal must carry; it is empty both for an
    // empty argument and for none.
    QTest::addColumn<QString>("handed");
    QTest::addColumn<QStringList>("opened");
    // The comma, the blanks and the letters beyond ASCII show that the path arrives as one
    // unbroken text.
    const QString odd = mFolder.filePath(QString::fromUtf8("Müller, Ødegård/a,b é.imp"));
    const QString plain = mFolder.filePath("plain.imp");
    QTest::newRow("comma and letters beyond ASCII") << QStringList{odd} << odd << QStringList{odd};
    QTest::newRow("empty argument") << QStringList{QString()} << QString() << QStringList{};
    QTest::newRow("no argument") << QStringList{} << QString() << QStringList{};
    QTest::newRow("only the first counts") << QStringList{plain, odd} << plain
                                           << QStringList{plain};
    // The start knows its working folder without links in its path.
    const QDir here(QFileInfo(mFolder.path()).canonicalFilePath());
    // The same file as `odd`, but spelled from the folder's canonical path; the two differ as text
    // when the temporary folder lies behind a link.
    const QString hereOdd = here.filePath(QString::fromUtf8("Müller, Ødegård/a,b é.imp"));
    QTest::newRow("relative") << QStringList{"plain.imp"} << here.filePath("plain.imp")
                              << QStringList{here.filePath("plain.imp")};
    QTest::newRow("relative, below the folder")
        << QStringList{QString::fromUtf8("Müller, Ødegård/a,b é.imp")} << hereOdd
        << QStringList{hereOdd};
  }
  // Starts the real program once for each row and checks three things: its clean end, the text
  // handed over, and the windows that this instance then holds.
  void aSecondStartHandsOverItsFirstArgument() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, handed);
    QFETCH(QStringList, opened);
    for (const QString& path : {mFolder.filePath(QString::fromUtf8("Müller, Ødegård/a,b é.imp")),
                                mFolder.filePath("plain.imp")}) {
      // The file's folder must exist before it is written. For "plain.imp" that is mFolder itself,
      // and mkpath() also succeeds on a folder that is already there.
      QDir().mkpath(QFileInfo(path).absolutePath());
      writeFile(path, "DATA: first.dat;\n");
    }
    dialogs::Script script;  // a file that is not there is a warning, answered
    // Each row opens its file anew.
    mWindow->documentArea()->closeAllSubWindows();
    // No window of an earlier row may be left, since openedFiles() is compared in full at the end.
    workspace_fixture::settle();
    // Connected before the second program starts, so the signal cannot come too early to be
    // counted.
    QSignalSpy handedOver(mWindow->mSingleInstance, &SingleInstance::readyRead);
    QProcess second;
    second.setWorkingDirectory(mFolder.path());
    second.start(VELTO_STUDIO, arguments);
    QVERIFY(second.waitForStarted(testing_support::kHangMs));
    // The running instance serves the hand-over in its event loop.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, testing_support::kHangMs);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The second program may end before this instance has read its text, so the signal gets a wait
    // of its own.
    QTRY_COMPARE_WITH_TIMEOUT(handedOver.size(), 1, testing_support::kHangMs);
    QCOMPARE(handedOver.at(0).at(0).toString(), handed);
    QCOMPARE(openedFiles(), opened);
    // A box here would mean a warning, for instance about a file not found, although the right
    // text was handed over.
    QVERIFY(script.requests.isEmpty());
  }

  // Two connections are open at once and close in the opposite order to their writing, so a text
  // must stay with its own connection.
  void overlappingConnectionsAreEachHandedOverOnce() {
    dialogs::Script script;  // neither text names a file: the warnings are answered
    QSignalSpy handed(mWindow->mSingleInstance, &SingleInstance::readyRead);
    const QString path = mWindow->mSingleInstance->server().fullServerName();
    QLocalSocket first, second;
    first.connectToServer(path);
    second.connectToServer(path);
    // Both can connect before the server's event loop runs, since the system queues connections to
    // a listening socket.
    QVERIFY(first.waitForConnected(testing_support::kHangMs) &&
            second.waitForConnected(testing_support::kHangMs));
    first.write("one");
    second.write("two");
    QVERIFY(first.waitForBytesWritten(testing_support::kHangMs) &&
            second.waitForBytesWritten(testing_support::kHangMs));
    second.disconnectFromServer();
    first.disconnectFromServer();
    QTRY_COMPARE_WITH_TIMEOUT(handed.size(), 2, testing_support::kHangMs);
    QStringList texts{handed.at(0).at(0).toString(), handed.at(1).at(0).toString()};
    // The order in which the two texts arrive is not fixed, so they are sorted before the
    // comparison.
    texts.sort();
    QCOMPARE(texts, (QStringList{"one", "two"}));
  }
};

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
