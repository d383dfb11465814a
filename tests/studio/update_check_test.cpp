// The update check of the main window with a scripted backend: what each
// kind of check offers or shows, the answers that end the program for the
// maintenance program, and the switched-off check, which starts nothing.
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QMdiArea>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

#include "dialogs/update_offer.hpp"
#include "document/workspace.hpp"
#include "platform/dialogs.hpp"
#include "platform/program_folder.hpp"
#include "platform/updater.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "shell/application.hpp"
#include "shell/main_window.hpp"
#include "support/hang_limit.hpp"
#include "support/scripted_updates.hpp"
#include "support/url_recorder.hpp"
#include "ui_main_window.h"
#include "ui_workspace.h"
#include "workspace_fixture.hpp"

using namespace settings_fixture;
using testing_support::kHangMs;
using testing_support::ScriptedUpdates;
using testing_support::updates;

namespace {

/// What QApplication::exec returns when nothing ended the event loop.
constexpr int kStillRunning = 7;
/// What runUntilReported returns when the checks never reported.
constexpr int kHung = 8;

/// Runs the event loop, starting with `start`, until something ends it or
/// `ms` have passed (given only to see that nothing happens); its exit code.
int runEventLoop(const std::function<void()>& start, int ms = kHangMs) {
  // On the stack, so the timer is gone once exec returns and its exit cannot end a later loop.
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(kStillRunning); });
  limit.start(ms);
  // Posted rather than called: QCoreApplication::exit has no effect before a loop runs, so a
  // `start` that ends the program must run inside exec.
  QTimer::singleShot(0, start);
  return QApplication::exec();
}

/// Runs the event loop: `start` first, then until every check `backend`
/// started has reported and its report was handled. 0 when the program was
/// told to end, kStillRunning when it kept running.
int runUntilReported(const ScriptedUpdates& backend, const std::function<void()>& start) {
  QObject context;  // drops the call below should the loop end before it
  QTimer::singleShot(0, &context, [&] {
    start();
    // QCoreApplication::exit ends every running loop, this one too: it tells
    // whether the program was told to end while the reports were handled.
    QEventLoop probe;
    // The backend has no signal for "all reported", so it is polled. Polling begins after `start`
    // has returned, so checks begun there are already counted.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      // A report is counted only after its handler has returned. If the handler told the program
      // to end, the probe is no longer running by then, and this guard keeps kStillRunning from
      // replacing that exit code.
      if (probe.isRunning() && backend.allReported()) probe.exit(kStillRunning);
    });
    poll.start(5);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] {
      if (probe.isRunning()) probe.exit(kHung);
    });
    limit.start(kHangMs);
    const int code = probe.exec();
    // Hands the result to the outer loop. When a box is answered with OK and nothing ends, the
    // probe gives 7 and so does the function. When the program ends itself with 0, the probe gives
    // 0. Checks that never report give 8.
    QCoreApplication::exit(code == -1 ? 0 : code);  // -1: told to end within `start`
  });
  return QApplication::exec();
}

/// The offers as "name version, ..." per dialog.
QStringList offered(const update_offer::Script& offers) {
  QStringList list;
  // One entry per dialog, so two updates in one dialog read "studio 2.1, engine 2.2", while two
  // dialogs give two entries. A name without a version gets an empty text from value(i) and shows
  // up in the comparison.
  for (const update_offer::Offer& offer : offers.offers) {
    QStringList parts;
    for (int i = 0; i < offer.names.size(); ++i)
      parts << offer.names.at(i) + " " + offer.versions.value(i);
    list << parts.join(", ");
  }
  return list;
}

QStringList titles(const dialogs::Script& boxes) {
  QStringList list;
  for (const dialogs::Request& box : boxes.requests) list << box.title;
  return list;
}

/// A shell script that notes its arguments in `marker` when it runs.
bool standIn(const QString& path, const QString& marker) {
  // The marker's path stands in single quotes in the script, so it may hold spaces but no single
  // quote. echo joins the arguments with spaces and adds the newline that the comparison of the
  // content expects.
  if (!writeFile(path, ("#!/bin/sh\necho \"$@\" > '" + marker + "'\n").toUtf8())) return false;
  // A freshly written file is not executable. The owner's right to run it is added to the
  // permissions it already has.
  return QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
}

}  // namespace

// Each test first sets up its scripts (backend, offers, boxes) and their answers, and then builds
// the window, because the start-up check begins with the window. The scripts are declared before
// the window, so they also outlive it.
class UpdateCheckTest : public QObject {
  Q_OBJECT

  testing_support::UrlRecorder mUrls;
  std::unique_ptr<ProgramFolder> mProgram;

  QString maintenanceProgram() const {
    return velto::studio::programFolder() + "/" + velto::studio::maintenanceProgramName();
  }

  /// Builds a shown main window and lets the start-up check of `backend`
  /// report (without one, the check is switched off: nothing to wait for).
  static std::unique_ptr<MainWindow> started(const ScriptedUpdates* backend = nullptr) {
    // The scripted backend must be alive and its report set by now: the window's own check takes
    // the result as it is at that moment.
    auto window = std::make_unique<MainWindow>();
    window->show();  // a hidden document area activates nothing
    // A check that never reports fails the test's next comparisons.
    if (backend)
      (void)QTest::qWaitFor([backend] { return backend->allReported(); }, kHangMs);
    else
      QTest::qWait(20);
    return window;
  }

  // The columns of both check tables. `found` holds names alone, and updates() numbers them by
  // position: studio, engine become 2.1 and 2.2. `skipped` is the stored flat list of name,
  // version, name, version. `offers` has one text per expected dialog.
  void checkTable() {
    QTest::addColumn<bool>("hasUpdates");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QStringList>("skipped");
    QTest::addColumn<QStringList>("offers");
  }

 private slots:
  void initTestCase() {
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    clearStore();
    emit gCSettings.do_apply();
  }

  void init() {
    mProgram = std::make_unique<ProgramFolder>();
    // Versions skipped in one test would silence the offers of the next. init runs before each
    // data row too, so rows do not affect each other.
    gCSettings.setPreviousVersion({});
    mUrls.urls.clear();
  }
  // Dropped here rather than by the assignment in init, which would build the new folder while the
  // old one is still alive.
  void cleanup() { mProgram.reset(); }

  void startupCheck_data() {
    checkTable();
    QTest::newRow("no updates") << false << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("updates but an empty list") << true << QStringList{} << QStringList{}
                                               << QStringList{};
    QTest::newRow("one") << true << QStringList{"studio"} << QStringList{}
                         << QStringList{"studio 2.1"};
    QTest::newRow("one, skipped") << true << QStringList{"studio"}
                                  << QStringList{"studio", "2.1"} << QStringList{};
    // The match is sought in every pair of the list, not only in the first.
    QTest::newRow("one, skipped as the second of a pair")
        << true << QStringList{"studio"} << QStringList{"engine", "2.1", "studio", "2.1"}
        << QStringList{};
    // A skip holds for one exact version: 2.0 was skipped, 2.1 is found, so it is offered.
    QTest::newRow("one, an older version skipped")
        << true << QStringList{"studio"} << QStringList{"studio", "2.0"}
        << QStringList{"studio 2.1"};
    QTest::newRow("one, skipped under another name")
        << true << QStringList{"studio"} << QStringList{"Studio", "2.1"}
        << QStringList{"studio 2.1"};
    // "x", "y" form a pair, and the last "studio" has no version beside it. It must neither count
    // as skipped nor be read past the end of the list.
    QTest::newRow("one, an unpaired last entry") << true << QStringList{"studio"}
                                                 << QStringList{"x", "y", "studio"}
                                                 << QStringList{"studio 2.1"};
    QTest::newRow("two") << true << QStringList{"studio", "engine"} << QStringList{"", ""}
                         << QStringList{"studio 2.1, engine 2.2"};
    QTest::newRow("two, skipped together")
        << true << QStringList{"studio", "engine"} << QStringList{"studio", "2.1", "engine", "2.2"}
        << QStringList{};
    // Silence needs each offered update to be skipped in its found version. engine is found as 2.2
    // but skipped as 2.1, so the dialog comes back with both, studio included.
    QTest::newRow("two, one of them changed")
        << true << QStringList{"studio", "engine"} << QStringList{"studio", "2.1", "engine", "2.1"}
        << QStringList{"studio 2.1, engine 2.2"};
    QTest::newRow("two, only the first skipped")
        << true << QStringList{"studio", "engine"} << QStringList{"studio", "2.1"}
        << QStringList{"studio 2.1, engine 2.2"};
    // At start-up a dialog names two updates at most, so examples 2.3 is left out.
    QTest::newRow("three: the first two") << true << QStringList{"studio", "engine", "examples"}
                                          << QStringList{} << QStringList{"studio 2.1, engine 2.2"};
  }
  void startupCheck() {
    QFETCH(bool, hasUpdates);
    QFETCH(QStringList, found);
    QFETCH(QStringList, skipped);
    QFETCH(QStringList, offers);
    ScriptedUpdates backend;
    backend.report(hasUpdates, false, updates(found));
    // Stored before the window exists, because the start-up check compares with it.
    gCSettings.setPreviousVersion(skipped);
    update_offer::Script offer;
    dialogs::Script boxes;
    auto window = started(&backend);
    // Compared as a whole list: exactly one check, made with the maintenance program's full path.
    QCOMPARE(backend.checked, QStringList{maintenanceProgram()});
    QCOMPARE(offered(offer), offers);
    QVERIFY(boxes.requests.isEmpty());
    QVERIFY(backend.launches.isEmpty());
    QCOMPARE(gCSettings.previousVersion(), skipped);  // the scripted offer stored nothing
  }

  void checkOnRequest_data() {
    checkTable();
    QTest::newRow("updates but an empty list") << true << QStringList{} << QStringList{}
                                               << QStringList{};
    // A check the user asks for takes no notice of skipped versions. The same list keeps the
    // start-up check silent.
    QTest::newRow("one, skipped: offered") << true << QStringList{"studio"}
                                           << QStringList{"studio", "2.1"}
                                           << QStringList{"studio 2.1"};
    QTest::newRow("two, skipped together: offered")
        << true << QStringList{"studio", "engine"} << QStringList{"studio", "2.1", "engine", "2.2"}
        << QStringList{"studio 2.1, engine 2.2"};
    // Differs from start-up, where three updates give a dialog with the first two. On request, two
    // are offered together, but of three only the first is.
    QTest::newRow("three: the first alone") << true << QStringList{"studio", "engine", "examples"}
                                            << QStringList{} << QStringList{"studio 2.1"};
  }
  void checkOnRequest() {
    QFETCH(bool, hasUpdates);
    QFETCH(QStringList, found);
    QFETCH(QStringList, skipped);
    QFETCH(QStringList, offers);
    ScriptedUpdates backend;
    // The start-up check finds nothing, so whatever is offered later comes from the request alone.
    backend.report(false, false);
    gCSettings.setPreviousVersion(skipped);
    update_offer::Script offer;
    dialogs::Script boxes;
    auto window = started(&backend);
    // The backend copies the result when a check begins, so this changes only the checks that
    // follow, not one already reported.
    backend.report(hasUpdates, false, updates(found));
    window->ui->actionCheckUpdate->trigger();
    QVERIFY(QTest::qWaitFor([&] { return backend.allReported(); }, kHangMs));
    QCOMPARE(backend.checked.size(), 2);
    QCOMPARE(offered(offer), offers);
    QVERIFY(boxes.requests.isEmpty());
    QVERIFY(backend.launches.isEmpty());
  }

  void aFailedCheckOffersTheWebPage_data() {
    QTest::addColumn<bool>("startup");
    QTest::addColumn<bool>("openUrl");
    QTest::newRow("start-up, OK") << true << false;
    QTest::newRow("start-up, Open URL") << true << true;
    QTest::newRow("on request, OK") << false << false;
    QTest::newRow("on request, Open URL") << false << true;
  }
  void aFailedCheckOffersTheWebPage() {
    QFETCH(bool, startup);
    QFETCH(bool, openUrl);
    ScriptedUpdates backend;
    // Only the start-up rows fail here. In the others this check passes quietly, and the failure
    // comes with the request below.
    backend.report(false, startup);
    update_offer::Script offer;
    dialogs::Script boxes;
    // A single answer, for the single box expected in either case. pressedExtra(0) is the first
    // extra button, "Open URL".
    boxes.answers = {openUrl ? dialogs::Answer::pressedExtra(0)
                             : dialogs::Answer::pressed(QMessageBox::Ok)};
    auto window = started(&backend);
    if (!startup) {
      backend.report(true, true, updates({"studio"}));  // the error wins
      window->ui->actionCheckUpdate->trigger();
      QVERIFY(QTest::qWaitFor([&] { return backend.allReported(); }, kHangMs));
    }
    QCOMPARE(boxes.requests.size(), 1);
    const dialogs::Request& box = boxes.requests.at(0);
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.title, QStringLiteral("Error!"));
    QCOMPARE(box.text, QStringLiteral("Unable to connect to check for update.\n"
                                      "Please manually check at example.org"));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.extraButtons.size(), 1);
    QCOMPARE(box.extraButtons.at(0).text, QStringLiteral("Open URL"));
    QCOMPARE(box.extraButtons.at(0).role, QMessageBox::ActionRole);
    QCOMPARE(box.parent, window.get());
    QVERIFY(box.flags & Qt::Sheet);
    // The list is empty after OK, so a page opened without being asked for fails the row as well.
    const QList<QUrl> opened =
        openUrl ? QList<QUrl>{QUrl("https://example.org/velto/")} : QList<QUrl>{};
    QCOMPARE(mUrls.urls, opened);
    QVERIFY(offer.offers.isEmpty());
    QVERIFY(window->isVisible());
  }

  void upToDate_data() {
    QTest::addColumn<int>("answer");  // -1: closed without a button
    QTest::addColumn<bool>("updater");
    QTest::newRow("OK") << int(QMessageBox::Ok) << false;
    QTest::newRow("closed") << -1 << false;
    QTest::newRow("Open Updater") << 0 << true;
  }
  void upToDate() {
    QFETCH(int, answer);
    QFETCH(bool, updater);
    ScriptedUpdates backend;
    backend.report(false, false);
    dialogs::Script boxes;
    // 0 can serve as the mark for the extra button because QMessageBox::Ok is not 0. -1 is the box
    // closed without a button.
    boxes.answers = {answer == 0    ? dialogs::Answer::pressedExtra(0)
                     : answer == -1 ? dialogs::Answer::cancelled()
                                    : dialogs::Answer::pressed(QMessageBox::Ok)};
    auto window = started(&backend);
    QVERIFY(boxes.requests.isEmpty());  // not at start-up
    // The click must be handled inside this loop: "Open Updater" ends the program, and only a
    // running loop can return that as an exit code.
    const int code = runUntilReported(backend, [&] { window->ui->actionCheckUpdate->trigger(); });
    QCOMPARE(titles(boxes), QStringList{"Update Check"});
    const dialogs::Request& box = boxes.requests.at(0);
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.text, QStringLiteral("Velto is up to date!"));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.extraButtons.size(), 1);
    QCOMPARE(box.extraButtons.at(0).text, QStringLiteral("Open Updater"));
    QCOMPARE(box.extraButtons.at(0).role, QMessageBox::ActionRole);
    QCOMPARE(box.parent, window.get());
    QVERIFY(box.flags & Qt::Sheet);
    QCOMPARE(code, updater ? 0 : kStillRunning);
    using Launch = QPair<QString, QStringList>;
    // Path and arguments are compared together, and for OK or a closed box the list must be empty.
    const QList<Launch> launches =
        updater ? QList<Launch>{{maintenanceProgram(), {"--updater"}}} : QList<Launch>{};
    QCOMPARE(backend.launches, launches);
  }

  // Ending the program for the maintenance program closes the window
  // through its questions first: a refusal keeps everything as it was.
  void endingForTheUpdaterAsksTheDocuments_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("arguments");  // empty: kept running
    // Two ways to end and two answers give four rows. An empty `arguments` also says that the
    // program kept running, and the exit code, the window, the documents and the launches are all
    // judged by it.
    for (const char* how : {"accepted update", "install examples"}) {
      const QStringList arguments{QString(how) == "install examples" ? "--manage-packages"
                                                                     : "--updater"};
      QTest::newRow(qPrintable(QString(how) + ", Cancel"))
          << how << int(QMessageBox::Cancel) << QStringList{};
      QTest::newRow(qPrintable(QString(how) + ", Discard"))
          << how << int(QMessageBox::Discard) << arguments;
    }
  }
  void endingForTheUpdaterAsksTheDocuments() {
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(QStringList, arguments);
    ScriptedUpdates backend;
    backend.report(false, false);
    update_offer::Script offer;
    // Used only by the rows with an update. The install rows reach the question about the document
    // without an offer.
    offer.results = {QDialog::Accepted};
    dialogs::Script boxes;
    boxes.answers = {dialogs::Answer::pressed(QMessageBox::StandardButton(answer))};
    auto window = started(&backend);  // without examples: the menu offers the install
    window->on_new();
    // Typing makes the document modified. Without a change there would be nothing to ask, and the
    // answer above would stay unused.
    window->mCurrentWorkspace->ui->te_SyntaxEditor->textCursor().insertText("unsaved\n");
    const int code = runUntilReported(backend, [&] {
      if (how == "install examples") {
        window->ui->menuExamples->actions().at(1)->trigger();
      } else {
        // Set only now: reported at start-up, the update would be offered and accepted before the
        // document exists.
        backend.report(true, false, updates({"studio"}));
        window->ui->actionCheckUpdate->trigger();
      }
    });
    workspace_fixture::settle();
    QCOMPARE(boxes.requests.size(), 1);
    QCOMPARE(boxes.requests.at(0).text,
             QStringLiteral("The document has been modified.\nDo you want to save your changes?"));
    // Cancel expects exit code 7, a visible window, one document and no launch. Discard expects 0,
    // a hidden window, no document and one launch.
    QCOMPARE(code, arguments.isEmpty() ? kStillRunning : 0);
    QCOMPARE(window->isVisible(), arguments.isEmpty());
    QCOMPARE(window->documentArea()->subWindowList().size(), arguments.isEmpty() ? 1 : 0);
    using Launch = QPair<QString, QStringList>;
    const QList<Launch> launches = arguments.isEmpty()
                                       ? QList<Launch>{}
                                       : QList<Launch>{{maintenanceProgram(), arguments}};
    QCOMPARE(backend.launches, launches);
  }

  void aDeclinedOfferKeepsRunning() {
    ScriptedUpdates backend;
    backend.report(true, false, updates({"studio"}));
    update_offer::Script offer;
    offer.results = {QDialog::Rejected};
    // Not built by started(), which would let the report be handled in its own wait. Here it stays
    // queued until the loop whose exit code is checked, so an ending caused by the declined offer
    // would be seen.
    auto window = std::make_unique<MainWindow>();
    window->show();
    const int code = runUntilReported(backend, [] {});
    QCOMPARE(offered(offer), QStringList{"studio 2.1"});
    QCOMPARE(code, kStillRunning);
    QVERIFY(window->isVisible());
    QVERIFY(backend.launches.isEmpty());
  }

  void switchedOffNothingIsAskedOrStarted() {
    const QString marker = mProgram->filePath("started");
    // The program is really there and can run, so a missing marker at the end means it was not
    // started, not that it could not be.
    QVERIFY(standIn(maintenanceProgram(), marker));
    const bool wasOn = velto::studio::updateCheckSwitchedOn();
    velto::studio::setUpdateCheckSwitchedOn(false);
    update_offer::Script offer;
    dialogs::Script boxes;
    {
      auto window = started();
      QVERIFY(!window->mUpdater);
      QVERIFY(!window->ui->actionCheckUpdate->isEnabled());
      QCOMPARE(window->ui->menuExamples->actions().at(1)->text(), QStringLiteral("Install Examples"));
      QVERIFY(!window->ui->menuExamples->actions().at(1)->isEnabled());
      // Called directly, past the disabled menu entries: the handlers themselves must do nothing
      // while the check is off.
      window->on_actionCheckUpdate_triggered();
      window->installExamples();
      // Nothing is expected, so there is no event to wait for. The loop runs for 300 ms and must
      // end by its own limit.
      QCOMPARE(runEventLoop([] {}, 300), kStillRunning);
      QVERIFY(window->isVisible());

      // The updater itself refuses too.
      velto::studio::Updater updater(maintenanceProgram());
      QSignalSpy done(&updater, &velto::studio::Updater::checkUpdatesDone);
      QVERIFY(!updater.checkForUpdates());
      // Asked for while switched off. The loop that follows ends, and the updater is destroyed at
      // the end of the block, and neither may start the program.
      updater.runUpdaterOnExit();
      QCOMPARE(runEventLoop([] {}, 300), kStillRunning);
      QVERIFY(done.isEmpty());
    }
    velto::studio::setUpdateCheckSwitchedOn(wasOn);
    // A process started by mistake runs on its own and needs a moment to write the marker. Checked
    // at once, its absence would prove little.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(marker));
    QVERIFY(offer.offers.isEmpty());
    QVERIFY(boxes.requests.isEmpty());
  }

  // The built-in backend asks nothing (no installer ships one) and starts
  // the maintenance program only as the file in the program folder.
  void theBuiltInBackendStartsOnlyTheFileThere() {
    const bool wasOn = velto::studio::updateCheckSwitchedOn();
    velto::studio::setUpdateCheckSwitchedOn(true);
    const QString marker = mProgram->filePath("started");
    {
      // No file has been put there yet. The check still begins, and its done signal then carries
      // false for updates and true for an error.
      velto::studio::Updater missing(maintenanceProgram());
      QSignalSpy done(&missing, &velto::studio::Updater::checkUpdatesDone);
      QVERIFY(missing.checkForUpdates());
      QVERIFY(done.wait(kHangMs));
      QCOMPARE(done.at(0), (QVariantList{false, true}));
      missing.runUpdaterOnExit();
      // An on-exit request for a file that is not there must not disturb the ending: the loop
      // still returns the 0 it was given.
      QCOMPARE(runEventLoop([] { QCoreApplication::exit(0); }), 0);
    }
    // Written only after the first updater is gone, so the marker can come only from the second.
    QVERIFY(standIn(maintenanceProgram(), marker));
    {
      velto::studio::Updater present(maintenanceProgram());
      present.runUpdaterOnExit({"--manage-packages"});
      QCOMPARE(runEventLoop([] { QCoreApplication::exit(0); }), 0);
    }
    velto::studio::setUpdateCheckSwitchedOn(wasOn);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), kHangMs);
    // The shell creates the marker before echo writes into it, so the file may exist and still be
    // empty. The content is therefore retried too, instead of being read once.
    QTRY_COMPARE_WITH_TIMEOUT(workspace_fixture::contents(marker),
                              QByteArray("--manage-packages\n"), kHangMs);
  }
};

// The studio's own Application takes the place of the plain one that QTEST_MAIN would create. It
// is built first and so destroyed last, after the test object with its URL handlers.
int main(int argc, char** argv) {
  Application application(argc, argv);
  UpdateCheckTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "update_check_test.moc"
