// The main window: its action states as document windows come and go, the
// rules for opening files, saving and closing, Run without an engine, the
// new-version reset, Help and the dialogs.
#include <QDesktopServices>
#include <QLabel>
#include <QDir>
#include <QFileOpenEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <functional>
#include <memory>

#include "dialogs/change_log_base.hpp"
#include "document/workspace.hpp"
#include "platform/dialogs.hpp"
#include "platform/program_folder.hpp"
#include "platform/updater.hpp"
#include "preferences/v_settings.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "shell/application.hpp"
#include "shell/main_window.hpp"
#include "support/hang_limit.hpp"
#include "support/url_recorder.hpp"
#include "ui_main_window.h"
#include "ui_workspace.h"
#include "workspace_fixture.hpp"
#include <velto_version.hpp>

using namespace settings_fixture;
using workspace_fixture::settle;

namespace {

// "Check for update" only where the build checks for updates.
const QStringList kStartEnabled =
    QStringList{"actionAbout",    "actionHelp", "actionNew",       "actionSettings",
                "actionOpen",     "actionQuit", "actionChangelog", "actionBase_Changelog"} +
    (velto::studio::updateCheckSwitchedOn() ? QStringList{"actionCheckUpdate"} : QStringList{});

// With one fresh document window active: the start set, the document
// actions, and the plot controls as a window without plots has them.
const QStringList kDocumentEnabled{
    "actionUndo",       "actionRedo",           "actionCut",          "actionCopy",
    "actionPaste",      "actionStart",          "actionZoom_In",      "actionZoom_Out",
    "actionOutput",     "actionIterations",     "actionSave",         "actionSave_As",
    "actionSave_All",   "actionClose",          "actionClose_All",    "actionDuplicate",
    "actionSelect_All", "actionSelect_Line",    "actionIndent",       "actionUnindent",
    "actionToggle_Comment", "actionFind_and_Replace", "actionAuto_Plot", "actionPlot_Settings"};

// Collects the names of the enabled actions that are direct children of the window. Unnamed ones
// are left out because the expected lists identify actions by name. The result is sorted so that
// the order of creation does not matter; compare it with a sorted list.
QStringList enabledActions(const MainWindow& window) {
  QStringList names;
  for (QAction* action : window.findChildren<QAction*>(Qt::FindDirectChildrenOnly))
    if (action->isEnabled() && !action->objectName().isEmpty()) names << action->objectName();
  names.sort();
  return names;
}

// Takes its argument by value, so shared constants such as kStartEnabled are not reordered.
QStringList sorted(QStringList list) {
  list.sort();
  return list;
}

// Creation order keeps an index tied to the same window while the activation changes. Closing a
// window moves the later ones down by one.
QList<QMdiSubWindow*> subWindows(MainWindow& window) {
  return window.documentArea()->subWindowList(QMdiArea::CreationOrder);
}

// value() gives a null pointer for an index out of range, where at() would assert. openingRules
// relies on this: with no window expected it asks for index -1 and compares the result with a null
// current workspace.
Workspace* workspace(MainWindow& window, int index) {
  return MainWindow::workspaceOf(subWindows(window).value(index));
}

// Edits through a text cursor, as typing would, so the document counts as modified. In a document
// just opened the text lands at the very start, which is why tests look for "# edit" with
// startsWith.
void modify(Workspace* window) {
  window->ui->te_SyntaxEditor->textCursor().insertText(QStringLiteral("# edit\n"));
}

/// Runs `inspect` on the modal dialog that `open` shows, then closes it.
void onModal(const std::function<void(QWidget*)>& inspect, const std::function<void()>& open) {
  // The poll refers to these locals by reference and runs inside the dialog's own event loop, so
  // `open` must block until the dialog has been closed.
  bool seen = false;
  std::function<void()> poll = [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      seen = true;
      inspect(modal);
      modal->close();
      return;
    }
    // No modal dialog is active yet, so look again in 10 ms.
    QTimer::singleShot(10, poll);
  };
  // Queued before open() is called, because that call does not return until the dialog is closed
  // and nothing else would close it.
  QTimer::singleShot(0, poll);
  open();
  // A failed check returns from this helper but not from the test that called it, which goes on
  // with its next statement.
  QVERIFY(seen);
}

}  // namespace

// Tests the main window through its actions, signals and document windows. The tests share
// gCSettings and one temporary folder, and the store is cleared once, not per test. A test that
// depends on a setting, such as the engine path, therefore has to set it itself, and files written
// by one test are still there for the next.
class MainWindowTest : public QObject {
  Q_OBJECT

  QTemporaryDir mFolder;
  testing_support::UrlRecorder mUrls;  // no test reaches a browser or a mail program

  // Forms the name without creating anything, so it also serves for files that are meant to be
  // missing.
  QString path(const QString& name) const { return mFolder.filePath(name); }

  /// A file of the folder, written with a small script.
  QString file(const QString& name) {
    // Opening a file for writing does not create its folders, so a name such as "x/a.imp" needs
    // mkpath first. Calling this again for the same name puts back the original script, which
    // undoes edits that an earlier test saved.
    const QString full = path(name);
    QDir().mkpath(QFileInfo(full).absolutePath());
    writeFile(full, "DATA: first.dat;\nVARIABLES: y x;\nMODEL: y ~ x;\n");
    return full;
  }

 private slots:
  void initTestCase() {
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    clearStore();
    emit gCSettings.do_apply();
  }

  // An accepted close stores the window's geometry. Without this reset the size left by one test
  // would carry over to the next, and geometryIsRestored could not expect the default 1000 x 700.
  void init() { gCSettings.setWindowGeometry(QByteArray()); }

  // `opened` windows are created and then the oldest `closed` of them are closed. Closing the last
  // one must bring back exactly the start set; closing one of two must keep the document actions
  // enabled.
  void actionStatesFollowTheDocumentWindows_data() {
    QTest::addColumn<int>("opened");
    QTest::addColumn<int>("closed");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<bool>("goToTab");
    QTest::newRow("start") << 0 << 0 << kStartEnabled << false;
    QTest::newRow("first activation") << 1 << 0 << kStartEnabled + kDocumentEnabled << true;
    QTest::newRow("second window") << 2 << 0 << kStartEnabled + kDocumentEnabled << true;
    QTest::newRow("last one closed") << 1 << 1 << kStartEnabled << false;
    QTest::newRow("one of two closed") << 2 << 1 << kStartEnabled + kDocumentEnabled << true;
  }
  void actionStatesFollowTheDocumentWindows() {
    QFETCH(int, opened);
    QFETCH(int, closed);
    QFETCH(QStringList, enabled);
    QFETCH(bool, goToTab);
    MainWindow window;
    window.show();  // a hidden document area activates nothing
    for (int i = 0; i < opened; ++i) window.on_new();
    // Index 0 is right on each pass, because the list shrinks as windows close.
    for (int i = 0; i < closed; ++i) workspace(window, 0)->on_close();
    settle();
    QCOMPARE(enabledActions(window), sorted(enabled));
    QCOMPARE(window.ui->menuGo_to_tab->isEnabled(), goToTab);
    // The menu has one entry per remaining window: with two opened and one closed, one is left.
    QCOMPARE(window.ui->menuGo_to_tab->actions().size(), opened - closed);
    QVERIFY(!window.ui->actionPlot->isChecked());
    // The current workspace has to become null with the last window, or later actions would work
    // on a closed document.
    QCOMPARE(window.mCurrentWorkspace != nullptr, opened > closed);
  }

  // Two windows are given different states. Those of the inactive one must not show in the main
  // window until it is activated, and then they must show without being set again.
  void onlyTheActiveWindowIsMirrored() {
    MainWindow window;
    window.show();  // a hidden document area activates nothing
    window.on_new();
    window.on_new();
    Workspace* first = workspace(window, 0);
    Workspace* second = workspace(window, 1);
    // The window created last is the active one.
    QCOMPARE(window.mCurrentWorkspace, second);

    // The inactive window's signals change nothing.
    first->ui->actionStop->setEnabled(true);
    // The names differ between the two levels: a workspace's actionRun, tb_left and tb_right
    // appear in the main window as actionStart, actionPrevious and actionNext.
    first->ui->actionRun->setEnabled(false);
    first->ui->tb_left->setEnabled(true);
    emit first->process_finished(first);
    emit first->graphs_done(first);
    emit first->output_receieved(first);
    QVERIFY(!window.ui->actionStop->isEnabled());
    QVERIFY(window.ui->actionStart->isEnabled());
    QVERIFY(!window.ui->actionPrevious->isEnabled());
    QVERIFY(!window.ui->actionOutput->isChecked());
    // Enabled by hand so that a wrong reaction to the inactive window's disable_plot would be
    // seen. Left disabled, the action would pass the check whatever happened.
    window.ui->actionGo_to->setEnabled(true);
    emit first->disable_plot(first);
    QVERIFY(window.ui->actionGo_to->isEnabled());

    // The active one's are.
    const bool autoPlot = first->ui->actionAuto_plot->isChecked();
    // The opposite of the first window's state is chosen, so the two windows differ and the switch
    // back at the end can be told apart from no change.
    second->ui->actionAuto_plot->setChecked(!autoPlot);
    // The button is set before graphs_done is emitted, so its new state is there to be read when
    // the main window handles the signal.
    second->ui->tb_right->setEnabled(true);
    emit second->graphs_done(second);
    QCOMPARE(window.ui->actionAuto_Plot->isChecked(), !autoPlot);
    QVERIFY(window.ui->actionNext->isEnabled());
    emit second->output_receieved(second);
    QVERIFY(window.ui->actionOutput->isChecked());
    emit second->disable_plot(second);
    QVERIFY(!window.ui->actionGo_to->isEnabled());
    QVERIFY(window.ui->actionNext->isEnabled());  // paging keeps its state

    // Activating the first copies its states.
    window.documentArea()->setActiveSubWindow(subWindows(window).at(0));
    QCOMPARE(window.mCurrentWorkspace, first);
    QVERIFY(window.ui->actionStop->isEnabled());
    QVERIFY(!window.ui->actionStart->isEnabled());
    QVERIFY(window.ui->actionPrevious->isEnabled());
    // Back to the first window's value, after the main window showed the opposite for the second.
    QCOMPARE(window.ui->actionAuto_Plot->isChecked(), autoPlot);
  }

  // Ctrl+W closes the active document through its own close handling, with
  // one document or several; no other action claims the key.
  void ctrlWClosesTheActiveDocument_data() {
    QTest::addColumn<int>("opened");
    QTest::addColumn<bool>("modified");  // the active one, whose question is cancelled
    QTest::newRow("one document") << 1 << false;
    QTest::newRow("the last of three") << 3 << false;
    QTest::newRow("a modified one asks") << 2 << true;
  }
  void ctrlWClosesTheActiveDocument() {
    QFETCH(int, opened);
    QFETCH(bool, modified);
    // When two enabled actions share a key, Qt logs this warning and triggers neither. Turning it
    // into a failure names the cause instead of leaving just a window that did not close.
    QTest::failOnWarning(QRegularExpression("Ambiguous shortcut"));
    dialogs::Script script;
    // Used up by the modified row alone; in the others no question is asked and the answer stays
    // unused.
    script.answers = {dialogs::Answer::pressed(QMessageBox::Cancel)};
    MainWindow window;
    window.show();
    // Shortcuts are matched in the active window, so a key sent before activation could be lost.
    QVERIFY(QTest::qWaitForWindowActive(&window, testing_support::kHangMs));
    for (int i = 0; i < opened; ++i) window.on_new();
    // The workspace may be gone after the key press. From then on the pointer is compared but not
    // dereferenced.
    Workspace* active = window.mCurrentWorkspace;
    QVERIFY(active);
    if (modified) modify(active);
    active->ui->te_SyntaxEditor->setFocus();
    QTest::keyClick(active->ui->te_SyntaxEditor, Qt::Key_W, Qt::ControlModifier);
    settle();
    // In the modified row there are two windows, one question and, after Cancel, still two
    // windows. In the row with three, no question is asked and two windows are left.
    QCOMPARE(script.requests.size(), modified ? 1 : 0);
    QCOMPARE(subWindows(window).size(), modified ? opened : opened - 1);
    // The count alone would not show which window closed, so the remaining workspaces are searched
    // for the one that was active.
    QList<Workspace*> left;
    for (int i = 0; i < subWindows(window).size(); ++i) left << workspace(window, i);
    QCOMPARE(left.contains(active), modified);
  }

  void goToTabListsTheWindowsWithTheActiveChecked() {
    MainWindow window;
    window.show();  // a hidden document area activates nothing
    window.on_new();
    window.on_new();
    window.on_new();
    QList<QAction*> entries = window.ui->menuGo_to_tab->actions();
    QCOMPARE(entries.size(), 3);
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(entries.at(i)->text(), subWindows(window).at(i)->windowTitle());
      QVERIFY(entries.at(i)->isCheckable());
      // The third window was created last and is active, so its entry alone is checked.
      QCOMPARE(entries.at(i)->isChecked(), i == 2);
    }
    entries.at(0)->trigger();
    QCOMPARE(window.documentArea()->activeSubWindow(), subWindows(window).at(0));
    // Fetched again instead of reusing the old pointers, so the test also holds if the menu is
    // rebuilt when the active window changes.
    entries = window.ui->menuGo_to_tab->actions();
    QCOMPARE(entries.size(), 3);
    QVERIFY(entries.at(0)->isChecked());
    QVERIFY(!entries.at(2)->isChecked());
  }

  void runAndStopCopyTheWindowsStates() {
    // No answers are given, so the question about saving the edited script is not agreed to and
    // the start is refused.
    dialogs::Script script;
    gCSettings.setCommandLineToolName(VELTO_FAKE_ENGINE);
    MainWindow window;
    window.show();  // a hidden document area activates nothing
    // A refused start (the unsaved script is not saved) leaves Run enabled.
    window.on_new();
    modify(window.mCurrentWorkspace);
    window.ui->actionStart->trigger();
    QVERIFY(window.ui->actionStart->isEnabled());
    QVERIFY(!window.ui->actionStop->isEnabled());

    // A running engine keeps Run disabled through Stop until it has ended.
    const QString running = path("running.imp");
    // Stop is tested on a process that is still alive, so the script must keep the engine from
    // ending by itself.
    writeFile(running, "DATA: first.dat;\nfake out started\nfake wait\n");
    window.on_open(running);
    Workspace* document = window.mCurrentWorkspace;
    // Created before the trigger, because the process may report its start while trigger() is
    // still running.
    QSignalSpy started(&document->mProcess, &ProcessHandling::did_start);
    window.ui->actionStart->trigger();
    QVERIFY(!window.ui->actionStart->isEnabled());
    QVERIFY(window.ui->actionStop->isEnabled());
    QVERIFY(window.ui->actionOutput->isChecked());
    // wait() notices just the signals that arrive after it is called. The count is looked at
    // first, so a start already recorded does not lead to a timeout.
    QVERIFY(started.count() > 0 || started.wait(testing_support::kHangMs));
    QSignalSpy finished(document, &Workspace::process_finished);
    window.ui->actionStop->trigger();
    // Stop asks for the end but does not mark the run as over. Run comes back with
    // process_finished, which keeps a second run from starting while the first process is still
    // closing down.
    QVERIFY(!window.ui->actionStart->isEnabled());
    QVERIFY(finished.wait(testing_support::kHangMs));
    QVERIFY(window.ui->actionStart->isEnabled());
    QVERIFY(!window.ui->actionStop->isEnabled());
  }

  // The files named in `opened` are opened in turn, and `titles` lists the window titles expected
  // afterwards in creation order. A path that is already open adds no title.
  void openingRules_data() {
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("same path twice") << QStringList{"x/a.imp", "x/a.imp"} << QStringList{"a.imp"};
    // The output belongs to a script that is already open, so its window is used and no second one
    // appears. In the next row "x/b.out" does get a window of its own, which carries the script's
    // title.
    QTest::newRow("output brings its script")
        << QStringList{"x/a.imp", "x/a.velto-out"} << QStringList{"a.imp"};
    QTest::newRow("other output opens a window")
        << QStringList{"x/b.inp", "x/b.out"} << QStringList{"b.inp", "b.inp"};
    // Once two open documents share a file name, both titles show the full path, including that of
    // the window opened earlier.
    QTest::newRow("same name in two folders")
        << QStringList{"x/a.imp", "y/a.imp"} << QStringList{"<>/x/a.imp", "<>/y/a.imp"};
    QTest::newRow("same name in three folders")
        << QStringList{"x/a.imp", "y/a.imp", "z/a.imp"}
        << QStringList{"a.imp", "a.imp", "<>/z/a.imp"};
    QTest::newRow("blanks") << QStringList{"   "} << QStringList{};
    // The test body does not create this file, so loading fails and no window may remain.
    QTest::newRow("cannot load") << QStringList{"x/missing.imp"} << QStringList{};
  }
  void openingRules() {
    QFETCH(QStringList, opened);
    QFETCH(QStringList, titles);
    dialogs::Script script;
    file("x/a.imp");
    file("y/a.imp");
    file("z/a.imp");
    file("x/b.inp");
    writeFile(path("x/a.velto-out"), "REPORT\n");
    writeFile(path("x/b.out"), "MPLUS REPORT\n");
    MainWindow window;
    window.show();  // a hidden document area activates nothing
    // A blank name is handed over as it is. Joined to the folder it would become an ordinary path
    // and the rule for blank names would not be reached.
    for (const QString& name : opened) window.on_open(name.trimmed().isEmpty() ? name : path(name));
    settle();
    QStringList shown;
    for (QMdiSubWindow* sub : subWindows(window)) shown << sub->windowTitle();
    // The temporary folder gets its name at run time, so the rows write "<>" for it.
    titles.replaceInStrings(QStringLiteral("<>"), mFolder.path());
    QCOMPARE(shown, titles);
    // The last expected window is the active one. With no titles the index is -1, which gives
    // null.
    QCOMPARE(window.mCurrentWorkspace, workspace(window, int(titles.size()) - 1));
  }

  void reopeningLoadsNothingAndKeepsMarks() {
    dialogs::Script script;
    MainWindow window;
    window.show();  // a hidden document area activates nothing
    window.on_open(file("x/a.imp"));
    window.on_open(file("x/c.imp"));
    Workspace* first = workspace(window, 0);
    modify(first);
    QCOMPARE(first->windowTitle(), QStringLiteral("a.imp*"));
    // Opening the path again must only activate its window. Loading the file anew would lose the
    // edit that the next check looks for.
    window.on_open(path("x/a.imp"));
    QCOMPARE(window.mCurrentWorkspace, first);
    QVERIFY(first->ui->te_SyntaxEditor->toPlainText().startsWith("# edit"));
    window.on_open(file("y/a.imp"));
    // Opening a second "a.imp" changes the title of the first window to its full path, and the
    // mark for unsaved changes must survive that.
    QCOMPARE(first->windowTitle(), path("x/a.imp") + "*");
    QVERIFY(first->mModified);
  }

  void platformFileOpenRequestOpensTheFile() {
    MainWindow window;
    window.show();  // a hidden document area activates nothing
    // Qt reports a file opened from the system, as on macOS, with this event to the application
    // object. Posting it by hand exercises the path on other platforms too. The event queue takes
    // ownership, so the event is created with new and not deleted here.
    QCoreApplication::postEvent(qApp, new QFileOpenEvent(file("x/requested.imp")));
    QCoreApplication::processEvents();
    QCOMPARE(subWindows(window).size(), 1);
    QCOMPARE(window.mCurrentWorkspace->mFile.fileName(), path("x/requested.imp"));
  }

  // The untitled document sits between two files, so the order can be seen on disk: the first file
  // has the edit, while the third is unchanged and still modified after the refusal in the middle.
  void saveAllStopsAtTheFirstRefusal() {
    dialogs::Script script;  // the untitled document's save dialog is cancelled
    MainWindow window;
    window.show();  // a hidden document area activates nothing
    window.on_open(file("s/one.imp"));
    window.on_new();
    window.on_open(file("s/three.imp"));
    for (int i = 0; i < 3; ++i) modify(workspace(window, i));
    window.ui->actionSave_All->trigger();
    QVERIFY(workspace_fixture::contents(path("s/one.imp")).startsWith("# edit"));
    QVERIFY(!workspace_fixture::contents(path("s/three.imp")).startsWith("# edit"));
    QVERIFY(workspace(window, 2)->mModified);
  }

  void closeAllAsksACancellingWindowTwice() {
    dialogs::Script script;
    // Two answers are needed, because Close All asks the modified window twice. The unmodified
    // window closes without a question, so one window is left.
    script.answers = {dialogs::Answer::pressed(QMessageBox::Cancel),
                      dialogs::Answer::pressed(QMessageBox::Cancel)};
    MainWindow window;
    window.show();  // a hidden document area activates nothing
    window.on_new();
    window.on_new();
    modify(workspace(window, 1));
    window.ui->actionClose_All->trigger();
    settle();
    QCOMPARE(script.requests.size(), 2);
    QCOMPARE(subWindows(window).size(), 1);
  }

  void aRefusedCloseKeepsTheWindowAndTheStoredGeometry() {
    dialogs::Script script;
    script.answers = {dialogs::Answer::pressed(QMessageBox::Cancel)};
    MainWindow window;
    window.show();  // a hidden document area activates nothing
    window.on_new();
    window.on_new();
    modify(workspace(window, 1));
    // close() returns false when the question is cancelled. The unmodified window was created
    // first and is already closed by then; closing is not undone.
    QVERIFY(!window.close());
    settle();
    QVERIFY(window.isVisible());
    QCOMPARE(subWindows(window).size(), 1);  // the first closed before the refusal
    // init emptied the stored geometry, so it is still empty unless the refused close wrote it.
    // The accepted close further down does store it.
    QVERIFY(gCSettings.windowGeometry().isEmpty());
    script.answers = {dialogs::Answer::pressed(QMessageBox::Discard)};
    QVERIFY(window.close());
    QVERIFY(!gCSettings.windowGeometry().isEmpty());
  }

  void geometryIsRestored() {
    {
      // The inner scope ends this window before the second one is created, so the size can reach
      // the second only through the stored settings.
      MainWindow window;
    window.show();  // a hidden document area activates nothing
      QCOMPARE(window.size(), QSize(1000, 700));  // nothing stored
      window.resize(640, 480);
      window.show();
      QVERIFY(window.close());
    }
    MainWindow again;
    // The second window is not shown, so the size must already be restored by its constructor.
    QCOMPARE(again.size(), QSize(640, 480));
  }

  void runWithoutAnEngineOpensThePreferences() {
    dialogs::Script script;
    // One answer for each of the two times Run is triggered below.
    script.answers = {dialogs::Answer::pressed(QMessageBox::Ok),
                      dialogs::Answer::pressed(QMessageBox::Ok)};
    gCSettings.setCommandLineToolName(path("no-engine-here"));
    MainWindow window;
    window.show();  // a hidden document area activates nothing
    window.on_open(file("r/script.imp"));
    window.ui->actionStart->trigger();
    QCOMPARE(script.requests.size(), 1);
    const dialogs::Request& box = script.requests.at(0);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QStringLiteral("Error!"));
    QCOMPARE(box.text, QStringLiteral("Cannot Find Velto Computational Engine.\n\n"
                                      "Set the path to the engine in Preferences."));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.parent, &window);
    QVERIFY(box.flags & Qt::Sheet);
    QVERIFY(window.mPreferences && window.mPreferences->isVisible());
    auto* pages = window.mPreferences->findChild<QStackedWidget*>("stackedSettings");
    QVERIFY(pages);
    QCOMPARE(pages->currentIndex(), 1);
    // The missing engine must be noticed before a process is started, so nothing runs and nothing
    // is written to the output.
    QVERIFY(!window.mCurrentWorkspace->mProcess.running());
    QVERIFY(window.mCurrentWorkspace->ui->te_Out->toPlainText().isEmpty());

    // An open Preferences window is brought forward, not made again.
    VSettings* preferences = window.mPreferences;
    // Hiding the window and leaving page 1 gives the second Run something to undo; otherwise the
    // checks below would pass without it doing anything.
    preferences->hide();
    pages->setCurrentIndex(0);
    window.ui->actionStart->trigger();
    // The same pointer shows that the existing window was used again.
    QCOMPARE(window.mPreferences.data(), preferences);
    QVERIFY(preferences->isVisible());
    QCOMPARE(pages->currentIndex(), 1);
  }

  void aNewVersionResetsTheSettings_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("reset");
    // The stored version starts with a blank, which the expected text has to include.
    const QString current = QStringLiteral(" %1.%2.%3")
                                .arg(velto::version_major)
                                .arg(velto::version_minor)
                                .arg(velto::version_patch);
    QTest::newRow("older") << QStringLiteral(" 3.2.2") << true;
    // The stored text must match exactly. The same numbers without the leading blank count as
    // another version and cause a reset.
    QTest::newRow("without the blank") << current.trimmed() << true;
    QTest::newRow("same") << current << false;
  }
  void aNewVersionResetsTheSettings() {
    QFETCH(QString, stored);
    QFETCH(bool, reset);
    gCSettings.setVersion(stored);
    // The plot settings, command set and engine path are all moved away from their defaults, so a
    // reset shows in each of them. In the "same" row the user's own values must survive.
    QVariantMap plots = gCSettings.defaultPlotSettings();
    plots[QStringLiteral("nchain")] = 7;
    gCSettings.setPlotSettings(plots);
    gCSettings.setDefaultCommandSet(QStringLiteral("OWN:"));
    gCSettings.setCommandLineToolName(path("own-engine"));
    emit gCSettings.do_apply();
    MainWindow window;
    window.show();  // a hidden document area activates nothing
    // Comparing the result with `reset` covers both directions: true requires the defaults back,
    // false requires that they are not.
    QCOMPARE(gCSettings.plotSettings() == gCSettings.defaultPlotSettings(), reset);
    QCOMPARE(gCSettings.mDefaultCommandSet != QStringLiteral("OWN:"), reset);
    QCOMPARE(gCSettings.commandLineToolName() == gCSettings.stableCommandLineTool(), reset);
    // The current version is stored in each row, so after a reset the next start finds a match and
    // leaves the settings alone.
    QCOMPARE(gCSettings.version(), QStringLiteral(" %1.%2.%3")
                                       .arg(velto::version_major)
                                       .arg(velto::version_minor)
                                       .arg(velto::version_patch));
  }

  // Help opens the guide beside the program: the build puts it beside
  // velto-studio. Without the guide or a viewer a box says where it lies.
  void helpOpensTheGuideBesideTheProgram() {
    dialogs::Script script;
    MainWindow window;
    window.show();  // a hidden document area activates nothing
    // The program folder is global state. A failed check returns early from the test, and the
    // destructor still puts the folder back for the tests that follow.
    struct Restore {
      ~Restore() { velto::studio::setProgramFolder(QString()); }
    } restore;
    velto::studio::setProgramFolder(VELTO_STUDIO_FOLDER);
    const QString guide = QDir(VELTO_STUDIO_FOLDER).filePath("guide.md");
    QCOMPARE(MainWindow::guideFile(), guide);
    QVERIFY(workspace_fixture::contents(guide).startsWith("# "));
    // The recorder is shared by the whole class, so addresses from earlier steps are dropped
    // first.
    mUrls.urls.clear();
    window.ui->actionHelp->trigger();
    QCOMPARE(mUrls.urls, QList<QUrl>{QUrl::fromLocalFile(guide)});
    QVERIFY(script.requests.isEmpty());

    // A handler that cannot take the file counts as no viewer.
    const QString unable = "Unable to load help file.\nPlease manually check at ";
    // The named slot does not exist, so Qt cannot call the handler and openUrl reports failure.
    // The working handler is put back straight after the trigger, before a check can leave the
    // test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &mUrls, "noSuchSlot");
    window.ui->actionHelp->trigger();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &mUrls, "record");
    QCOMPARE(script.requests.size(), 1);
    QCOMPARE(script.requests.at(0).icon, QMessageBox::Warning);
    QCOMPARE(script.requests.at(0).title, window.windowTitle());
    QCOMPARE(script.requests.at(0).text, unable + guide);

    // A program folder without the guide opens nothing.
    velto::studio::setProgramFolder(mFolder.path());
    // mFolder holds no guide.md. No address may be recorded, which shows that the viewer was not
    // tried, and the second box names the path in the new folder.
    mUrls.urls.clear();
    window.ui->actionHelp->trigger();
    QVERIFY(mUrls.urls.isEmpty());
    QCOMPARE(script.requests.size(), 2);
    QCOMPARE(script.requests.at(1).text, unable + mFolder.filePath("guide.md"));
  }

  // Each row triggers one action by its object name and gives the dialog's full title and a part
  // of its text.
  void dialogs_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");  // contained in the dialog's text
    const QString version = QStringLiteral("%1.%2.%3")
                                .arg(velto::version_major)
                                .arg(velto::version_minor)
                                .arg(velto::version_patch);
    QTest::newRow("about") << "actionAbout" << "About" << "Velto Studio Version " + version;
    QTest::newRow("studio notes") << "actionChangelog" << "Velto Studio Changelog"
                                  << "Velto Studio Release Notes";
    QTest::newRow("engine notes") << "actionBase_Changelog" << "Velto Changelog"
                                  << "Version " + version;
    // The document window is new and has had no run, so there is no history to show.
    QTest::newRow("no history") << "actionIterations" << "Iteration History"
                                << "No Iteration History";
  }
  void dialogs() {
    QFETCH(QString, action);
    QFETCH(QString, title);
    QFETCH(QString, text);
    // Earlier tests leave paths to engines that do not exist in the settings, so a real one is set
    // here.
    gCSettings.setCommandLineToolName(VELTO_ENGINE);
    MainWindow window;
    window.show();  // a hidden document area activates nothing
    window.on_new();
    window.show();
    // The dialog is closed once the callback returns, so what has to be checked is copied out
    // while it is open.
    QString shownTitle, shownText;
    // These start as true, so the later check for disabled parts fails if the callback did not
    // read them.
    bool areaEnabled = true, toolBarEnabled = true, documentEnabled = true;
    QSize size;
    onModal(
        [&](QWidget* dialog) {
          shownTitle = dialog->windowTitle();
          size = dialog->size();
          // The dialogs keep their text in different widgets; whichever of the two is found
          // supplies it.
          if (auto* label = dialog->findChild<QLabel*>("lbl_Version")) shownText = label->text();
          if (auto* browser = dialog->findChild<QTextBrowser*>("pt_ChangeLog"))
            shownText = browser->toPlainText();
          areaEnabled = window.documentArea()->isEnabled();
          toolBarEnabled = window.ui->mainToolBar->isEnabled();
          documentEnabled = window.mCurrentWorkspace->isEnabled();
          // A failure here returns from the lambda alone. It is still recorded, and onModal goes
          // on to close the dialog.
          QCOMPARE(dialog->parentWidget(), &window);
        },
        [&] { window.findChild<QAction*>(action)->trigger(); });
    QCOMPARE(shownTitle, title);
    QVERIFY2(shownText.contains(text), qPrintable(shownText.left(200)));
    QVERIFY(!areaEnabled && !toolBarEnabled && !documentEnabled);
    // The same three parts must be usable again after the dialog has closed.
    QVERIFY(window.documentArea()->isEnabled() && window.ui->mainToolBar->isEnabled() &&
            window.mCurrentWorkspace->isEnabled());
    if (action == QLatin1String("actionAbout")) QCOMPARE(size, QSize(600, 375));
  }
};

// Written out because the tests need the program's own Application class, for instance to handle
// file-open events, where QTEST_MAIN would create a plain QApplication. It is created before the
// test object and destroyed after it. qExec returns the number of failed tests, which becomes the
// exit code.
int main(int argc, char** argv) {
  Application application(argc, argv);
  MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
