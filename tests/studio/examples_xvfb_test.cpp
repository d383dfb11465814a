// On a real X server: the examples the build puts beside the program, opened
// from the Examples menu and run with the engine of this build, and
// screenshots of the menu, the update offers and the up-to-date box.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "dialogs/change_log_address.hpp"
#include "dialogs/change_log_viewer.hpp"
#include "dialogs/update.hpp"
#include "dialogs/update2.hpp"
#include "document/workspace.hpp"
#include "platform/dialogs.hpp"
#include "platform/program_folder.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "shell/main_window.hpp"
#include "support/hang_limit.hpp"
#include "support/local_http_server.hpp"
#include "support/screenshot.hpp"
#include "support/scripted_updates.hpp"
#include "ui_main_window.h"
#include "ui_update.h"
#include "ui_update2.h"
#include "ui_workspace.h"

using namespace settings_fixture;

namespace {

// Copies a folder with its sub-folders and stops at the first failure, leaving what was copied so
// far. QFile::copy does not overwrite, so a file already at the target counts as a failure; the
// target should be new.
bool copyFolder(const QString& from, const QString& to) {
  QDir source(from);
  if (!source.exists() || !QDir().mkpath(to)) return false;
  for (const QFileInfo& entry : source.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)) {
    const QString target = to + "/" + entry.fileName();
    // Both branches are negated, so the condition is true when this entry could not be copied.
    if (entry.isDir() ? !copyFolder(entry.filePath(), target)
                      : !QFile::copy(entry.filePath(), target))
      return false;
  }
  return true;
}

// The wait runs the event loop for 150 ms so that pending layout and painting are done before the
// picture is taken. Returns the fault, empty on success.
QString shot(QWidget& widget, const QString& name) {
  QTest::qWait(150);
  return testing_support::screenshot(widget, name);
}

// Served by the local server and then compared whole with what the dialogs show.
const char kNotes[] =
    "Velto Studio 3.3.0\n\n - The Examples menu lists the user guide's examples.\n"
    " - Trace plots page faster.\n";

}  // namespace

// All tests share one copy of the examples in mProgram, made once in initTestCase, and each starts
// with the engine set anew by init(). Files that a run writes stay in that copy until the class is
// destroyed.
class ExamplesXvfbTest : public QObject {
  Q_OBJECT

  QTemporaryDir mProgram;

 private slots:
  void initTestCase() {
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    clearStore();
    emit gCSettings.do_apply();
    { MainWindow first; }  // this version has started before: the engine chosen here stays
    testing_support::useStyle(false);
    // The change logs come from a server on this machine, so a proxy configured on the system must
    // not get between.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // The runs write into the example's folder: a copy of the build's.
    QVERIFY(copyFolder(VELTO_STUDIO_EXAMPLES, mProgram.filePath("User Guide Examples")));
    // Set after the copy is complete, and before the tests make the windows that read the folder.
    velto::studio::setProgramFolder(mProgram.path());
  }
  void cleanupTestCase() { velto::studio::setProgramFolder(QString()); }

  void init() { gCSettings.setCommandLineToolName(VELTO_ENGINE); }

  void theShippedExampleOpensAndRuns() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, testing_support::kHangMs));
    // Every shipped script sits in one example folder of the build, and every
    // folder has its menu entry.
    QStringList shipped = QDir(VELTO_EXAMPLES).entryList({"*.imp"}, QDir::Files, QDir::Name);
    QStringList copied;
    const QStringList folders = QDir(VELTO_STUDIO_EXAMPLES).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& folder : folders)
      copied += QDir(QString(VELTO_STUDIO_EXAMPLES) + "/" + folder).entryList({"*.imp"}, QDir::Files);
    // The copies were gathered folder by folder and the originals by name, so both need sorting
    // before they can be compared.
    shipped.sort();
    copied.sort();
    QCOMPARE(copied, shipped);
    QMenu* multilevel = nullptr;
    qsizetype entries = 0;
    for (QAction* action : window.ui->menuExamples->actions()) {
      // The diagnostics entry and other plain entries are passed over; only the entries in the
      // sub-menus are counted.
      if (!action->menu()) continue;
      entries += action->menu()->actions().size();
      if (action->text() == "Multilevel Models") multilevel = action->menu();
    }
    // Equal counts mean that each folder landed in a group. A new example folder whose name fits
    // no group would fail here.
    QCOMPARE(entries, folders.size());
    QVERIFY(multilevel);
    QAction* example = nullptr;
    for (QAction* action : multilevel->actions())
      if (action->text() == "Random Intercept Regression") example = action;
    QVERIFY(example);

    // popup() returns at once, unlike exec(), so the test can go on to open the sub-menu and take
    // the picture.
    window.ui->menuExamples->popup(window.mapToGlobal(QPoint(300, 30)));
    QTest::qWait(100);
    // The geometry is in the menu's own coordinates; its top right corner, mapped to the screen,
    // is where the sub-menu belongs.
    const QRect place = window.ui->menuExamples->actionGeometry(multilevel->menuAction());
    multilevel->popup(window.ui->menuExamples->mapToGlobal(place.topRight()));
    QTest::qWait(200);
    const QString fault = shot(window, "examples-menu");
    // Both menus are closed before the fault is checked, because a failing check leaves the test
    // and an open popup would keep hold of the input.
    multilevel->close();
    window.ui->menuExamples->close();
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    example->trigger();
    Workspace* document = window.mCurrentWorkspace;
    QVERIFY(document);
    QCOMPARE(QFileInfo(document->mFile.fileName()).fileName(), QStringLiteral("first.imp"));
    QVERIFY(document->ui->te_SyntaxEditor->toPlainText().contains("MODEL: math ~ ses female | 1;"));

    {
      dialogs::Script script;
      script.answers = {dialogs::Answer::pressed(QMessageBox::Cancel)};
      // The added blank makes the document modified, so that Save has something to do and asks its
      // question; the scripted Cancel then declines.
      document->ui->te_SyntaxEditor->textCursor().insertText(" ");
      window.ui->actionSave->trigger();
      QCOMPARE(script.requests.size(), 1);
      QCOMPARE(script.requests.at(0).text,
               QStringLiteral("The script appears to be a User Guide Example.\n\n"
                              "Would you like to save to a new file?"));
      // Takes the blank back, so the run below starts from the text as shipped.
      document->ui->te_SyntaxEditor->undo();
    }

    // Both spies are connected before the start, so even a very short run cannot finish unseen.
    QSignalSpy exited(&document->mProcess, &ProcessHandling::did_finish);
    QSignalSpy finished(document, &Workspace::process_finished);
    window.ui->actionStart->trigger();
    QVERIFY(finished.wait(testing_support::kHangMs));
    // The engine's exit is already recorded when process_finished arrives; its first argument is
    // the exit code.
    QCOMPARE(exited.size(), 1);
    QCOMPARE(exited.at(0).at(0).toInt(), 0);
    const QString report = document->ui->te_Out->toPlainText();
    // On failure the last 500 characters of the report are printed, where an engine that stopped
    // early would have written last.
    QVERIFY2(report.contains("OUTCOME MODEL ESTIMATES:"), qPrintable(report.right(500)));
    QVERIFY(document->mPlotsAvailable);
    // The build's own folder is left as it was.
    QVERIFY(!QFile::exists(QString(VELTO_STUDIO_EXAMPLES) +
                           "/Ex6.1 - Random Intercept Regression/first_imps.dat"));
  }

  void updateOffers() {
    testing_support::LocalHttpServer server;
    server.replies["/Velto Studio-changelog.txt"] = {200, kNotes, false};
    server.replies["/Velto-changelog.txt"] = {
        200, "Velto 3.3.0\n\n - Ordinal predictors on the fully conditional road.\n", false};
    // Must precede both dialogs, which fetch their change logs from this address.
    velto::studio::setChangeLogBase(server.base());
    {
      Update dialog("Velto Studio", "3.3.0");
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog, testing_support::kHangMs));
      // The text arrives over the network after the dialog is shown, so the comparison is repeated
      // until it holds or the time limit is reached.
      QTRY_COMPARE_WITH_TIMEOUT(dialog.ui->pt_ChangeLog->toPlainText(), QString(kNotes),
                                testing_support::kHangMs);
      const QString fault = shot(dialog, "update-offer");
      QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
    {
      // The two lists run in parallel, a program name and its version at the same index; the first
      // tab belongs to the first name.
      Update2 dialog({"Velto Studio", "Velto"}, {"3.3.0", "3.3.0"});
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog, testing_support::kHangMs));
      QTRY_COMPARE_WITH_TIMEOUT(
          qobject_cast<ChangeLogViewer*>(dialog.ui->tabWidget->widget(0))->toPlainText(),
          QString(kNotes), testing_support::kHangMs);
      const QString fault = shot(dialog, "update-offer-two");
      QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
    velto::studio::setChangeLogBase(QString());
  }

  void upToDate() {
    testing_support::ScriptedUpdates backend;
    backend.report(false, false);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, testing_support::kHangMs));
    bool seen = false;
    QString fault;
    // Looks for the box every 20 ms by setting its own next timer, and stops once the box has been
    // handled. It works from timers because the menu action may not return while the modal box is
    // open.
    std::function<void()> poll = [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box && box->isVisible() && QTest::qWaitForWindowExposed(box, testing_support::kHangMs)) {
        seen = true;
        QCOMPARE(box->text(), QStringLiteral("Velto is up to date!"));
        fault = shot(*box, "update-up-to-date");
        // Pressed only after the picture is taken, since it closes the box.
        box->button(QMessageBox::Ok)->click();
        return;
      }
      QTimer::singleShot(20, poll);
    };
    // Armed before the action is triggered, so the first look can already happen inside the box's
    // event loop.
    QTimer::singleShot(0, poll);
    window.ui->actionCheckUpdate->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(seen, testing_support::kHangMs);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // Leaves time for anything that closing the box might still set off, before checking that the
    // window stayed open and nothing was launched.
    QTest::qWait(50);
    QVERIFY(window.isVisible());
    QVERIFY(backend.launches.isEmpty());
  }
};

QTEST_MAIN(ExamplesXvfbTest)
#include "examples_xvfb_test.moc"
