// The Examples menu over example folders made for each case: which entries
// the folder names give, in which order, what an entry opens, and a folder
// that is missing at start or vanished after it.
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include "document/workspace.hpp"
#include "platform/dialogs.hpp"
#include "platform/program_folder.hpp"
#include "platform/updater.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "shell/application.hpp"
#include "shell/main_window.hpp"
#include "ui_main_window.h"
#include "ui_workspace.h"
#include "workspace_fixture.hpp"

using namespace settings_fixture;
using workspace_fixture::settle;

namespace {

/// The menu as text: "entry [data]" per action, a sub-menu as
/// "title { entry [data]; ... }", "(off)" after a disabled entry.
QString describe(QAction* action) {
  // A sub-menu is described through its entries, recursively: "Regression Models { Beta [Ex4.2 -
  // Beta] }". An empty one gives "Title {  }" with two blanks, which the expected texts have to
  // match.
  QString text = action->text();
  if (QMenu* sub = action->menu()) {
    QStringList entries;
    for (QAction* entry : sub->actions()) entries << describe(entry);
    return text + " { " + entries.join("; ") + " }";
  }
  if (!action->data().toString().isEmpty()) text += " [" + action->data().toString() + "]";
  if (!action->isEnabled()) text += " (off)";
  return text;
}

QStringList describe(QMenu* menu) {
  QStringList lines;
  for (QAction* action : menu->actions()) lines << describe(action);
  return lines;
}

/// The entry `text` of the menu or of one of its sub-menus.
QAction* entry(QMenu* menu, const QString& text) {
  // Searches depth first and returns the first match, so a text used twice in the menu would
  // always give the earlier entry.
  for (QAction* action : menu->actions()) {
    if (action->text() == text) return action;
    if (action->menu())
      if (QAction* found = entry(action->menu(), text)) return found;
  }
  // Null also ends the search of one sub-menu, after which the caller's loop goes on. The tests
  // trigger the result directly, so they must name an entry that exists.
  return nullptr;
}

QStringList openScripts(MainWindow& window) {
  QStringList names;
  // Creation order makes the result the order in which the scripts were opened, whichever window
  // is active now.
  for (QMdiSubWindow* sub : window.documentArea()->subWindowList(QMdiArea::CreationOrder))
    if (Workspace* document = MainWindow::workspaceOf(sub))
      names << QFileInfo(document->mFile.fileName()).fileName();
  return names;
}

// The five sub-menus when no folder falls into any of them, for the rows that only look at the
// diagnostics entry.
const QString kEmptyGroups =
    "Regression Models {  }|Path Analysis and Latent Variable Models {  }|Multilevel Models {  }|"
    "Missing Not at Random Processes {  }|Simulating Data {  }";

}  // namespace

// Each test gets a new, empty program folder from init(). It must make its example folders before
// it constructs a MainWindow, because the menu is filled from the folders that are there at that
// time.
class ExamplesMenuTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> mProgram;

  QString examples() const { return mProgram->filePath("User Guide Examples"); }

  /// An example folder holding `files`, each a small script.
  void example(const QString& folder, const QStringList& files = {}) {
    // mkpath also makes the examples folder above it, so a test that calls this needs no other
    // setup.
    QDir().mkpath(examples() + "/" + folder);
    for (const QString& file : files)
      writeFile(examples() + "/" + folder + "/" + file, "DATA: x.dat;\nVARIABLES: y;\n");
  }

 private slots:
  void initTestCase() {
    // This has to pass before the store is cleared; otherwise the clearing could wipe the settings
    // of whoever runs the test.
    QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded);
    clearStore();
    emit gCSettings.do_apply();
  }

  void init() {
    // Replacing the pointer deletes the previous test's folder with all its files.
    mProgram = std::make_unique<QTemporaryDir>();
    velto::studio::setProgramFolder(mProgram->path());
  }
  void cleanup() { velto::studio::setProgramFolder(QString()); }

  void foldersGiveTheEntries_data() {
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("menu");  // lines joined by "|"
    // The numbers decide, not the labels or the plain text: 2, 9, 10 gives Beta, Alpha, Gamma,
    // whereas a comparison by character would put "Ex4.10" first.
    QTest::newRow("numeric order of the whole names")
        << QStringList{"Ex4.2 - Beta", "Ex4.10 - Gamma", "Ex4.9 - Alpha"}
        << "Convergence Diagnostics|Regression Models { Beta [Ex4.2 - Beta]; "
           "Alpha [Ex4.9 - Alpha]; Gamma [Ex4.10 - Gamma] }|"
           "Path Analysis and Latent Variable Models {  }|Multilevel Models {  }|"
           "Missing Not at Random Processes {  }|Simulating Data {  }";
    // The digit after "Ex" picks the group, from 4 for regression to 8 for simulation, so "Ex9.1 -
    // X" appears nowhere. Without a hyphen the label is the folder name less its first letter:
    // "Ex4.3" gives "x4.3".
    QTest::newRow("one of each group, a name without a hyphen, an unknown group")
        << QStringList{"Ex8.1 - Sim", "Ex7.2 - Mnar", "Ex9.1 - X", "Ex6.1 - Multi", "Ex5.3 - Path",
                       "Ex4.3"}
        << "Convergence Diagnostics|Regression Models { x4.3 [Ex4.3] }|"
           "Path Analysis and Latent Variable Models { Path [Ex5.3 - Path] }|"
           "Multilevel Models { Multi [Ex6.1 - Multi] }|"
           "Missing Not at Random Processes { Mnar [Ex7.2 - Mnar] }|"
           "Simulating Data { Sim [Ex8.1 - Sim] }";
    // Both names compete for the one top-level entry, and "Diagnostics B" wins as the last by name
    // although it is listed first here.
    QTest::newRow("two folders without a dot: the last one")
        << QStringList{"Diagnostics B", "Diagnostics A"}
        << "Convergence Diagnostics [Diagnostics B]|" + kEmptyGroups;
    QTest::newRow("no folders: the sub-menus are there") << QStringList{}
                                                         << "Convergence Diagnostics|" + kEmptyGroups;
  }
  void foldersGiveTheEntries() {
    QFETCH(QStringList, folders);
    QFETCH(QString, menu);
    // Needed for the row without folders: an examples folder that is empty gives the empty
    // sub-menus, one that is missing gives the install entry.
    QDir().mkpath(examples());
    for (const QString& folder : folders) example(folder);
    // A plain file with a fitting name. No row expects "A file", so every row also checks that
    // only folders become entries.
    writeFile(examples() + "/Ex4.5 - A file.imp", "not a folder\n");
    MainWindow window;
    QCOMPARE(describe(window.ui->menuExamples), menu.split('|'));
  }

  // Nothing is made inside the program folder here, so the examples folder itself is missing. The
  // install entry is enabled only where the update check is switched on, and the expected text
  // follows that switch.
  void aMissingFolderOffersTheInstall() {
    MainWindow window;
    QCOMPARE(describe(window.ui->menuExamples),
             (QStringList{"No Examples (off)",
                          velto::studio::updateCheckSwitchedOn() ? QString("Install Examples")
                                                                 : QString("Install Examples (off)")}));
  }

  void anExampleOpensItsScriptsOnce() {
    dialogs::Script script;
    // Only the .imp files open, in an order that ignores case: a, B, c. By character code "B.imp"
    // would come first.
    example("Ex6.4 - Scripts", {"B.imp", "a.imp", "c.imp", "notes.txt", "a.dat"});
    example("Diagnostics", {"one.imp"});
    example("Diagnostics 2", {"two.imp"});
    example("Ex4.1 - Nothing", {"notes.txt"});
    MainWindow window;
    window.show();  // a hidden document area activates nothing
    entry(window.ui->menuExamples, "Scripts")->trigger();
    QCOMPARE(openScripts(window), (QStringList{"a.imp", "B.imp", "c.imp"}));

    // Again: the open ones come forward, none is read again.
    Workspace* first = MainWindow::workspaceOf(window.documentArea()->subWindowList().at(0));
    // An unsaved edit serves as a marker: reading the file again would lose it.
    first->ui->te_SyntaxEditor->textCursor().insertText("# edit\n");
    // Brings a.imp to the front, so that c.imp being current afterwards is the work of the second
    // trigger and not left over from the first.
    window.documentArea()->setActiveSubWindow(window.documentArea()->subWindowList().at(0));
    entry(window.ui->menuExamples, "Scripts")->trigger();
    QCOMPARE(openScripts(window).size(), 3);
    QVERIFY(first->ui->te_SyntaxEditor->toPlainText().startsWith("# edit"));
    QCOMPARE(QFileInfo(window.mCurrentWorkspace->mFile.fileName()).fileName(), QString("c.imp"));

    // The entry of the folders without a dot opens the last one; an
    // example without scripts opens nothing and says nothing.
    entry(window.ui->menuExamples, "Convergence Diagnostics")->trigger();
    entry(window.ui->menuExamples, "Nothing")->trigger();
    QCOMPARE(openScripts(window), (QStringList{"a.imp", "B.imp", "c.imp", "two.imp"}));
    // The script would have recorded a message box, so an empty list proves that nothing was said.
    QVERIFY(script.requests.isEmpty());
  }

  void aVanishedExampleIsReported() {
    dialogs::Script script;
    example("Ex5.1 - Gone", {"gone.imp"});
    MainWindow window;
    window.show();
    // Removed only after the window is built: the entry must exist in the menu while its folder no
    // longer does.
    QVERIFY(QDir(examples() + "/Ex5.1 - Gone").removeRecursively());
    entry(window.ui->menuExamples, "Gone")->trigger();
    settle();
    QVERIFY(openScripts(window).isEmpty());
    QCOMPARE(script.requests.size(), 1);
    const dialogs::Request& box = script.requests.at(0);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QStringLiteral("Error!"));
    QCOMPARE(box.text, QStringLiteral("Cannot find selected example.\n\n Check that they have "
                                      "been downloaded in the updater."));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.parent, &window);
    // Tested as a bit, since other window flags may be set beside it.
    QVERIFY(box.flags & Qt::Sheet);
  }
};

// Written out because QTEST_MAIN would make a plain QApplication, while these windows run under
// the program's own Application, which must exist before any of them.
int main(int argc, char** argv) {
  Application application(argc, argv);
  ExamplesMenuTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "examples_menu_test.moc"
