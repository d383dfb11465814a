// Documents of a document window: titles and their marks, opening a file
// with the output file beside it, new scripts from the command set, the
// questions about unsaved changes and example scripts, and scripts kept as
// the plain text they are.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include "document/workspace.hpp"
#include "editor/w_syntax_editor.hpp"
#include "platform/dialogs.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "support/example_report.hpp"
#include "support/hang_limit.hpp"
#include "ui_workspace.h"
#include "workspace_fixture.hpp"

using namespace settings_fixture;
using namespace workspace_fixture;

namespace {

// Compared for equality in unsavedChanges, line break included, so rewording the window's question
// means rewording this string as well.
const QString kModifiedQuestion =
    "The document has been modified.\nDo you want to save your changes?";
const QString kExampleQuestion =
    "The script appears to be a User Guide Example.\n\nWould you like to save to a new file?";

// The title a new document gets for a given number: untitled(3) is "Untitled3". Callers read
// Workspace::untitledCounter first and count on from it, since the counter is shared by the
// windows of the whole test program and its value depends on the tests that ran before.
QString untitled(int number) { return "Untitled" + QString::number(number); }

// Read at the time of the call, not kept in a constant, because init() and single tests apply new
// settings before they build the text they expect.
QString defaultCommandSet() { return gCSettings.mDefaultCommandSet; }

// Sends real key events, so the text enters at the cursor and can be undone like a user's typing.
// In a file just opened the cursor is at the start: typing "#" into "SEED: 1;" gives "#SEED: 1;",
// which the tests of saved contents count on.
void type(Workspace* window, const QString& text) {
  QTest::keyClicks(window->ui->te_SyntaxEditor, text);
}

// Goes by the checked state of the action, not by the visibility of the pane, so it also works for
// windows that are not on screen.
bool isOutputShown(Workspace* window) { return window->ui->actionOutput->isChecked(); }

}  // namespace

// Drives document windows through their slots, as menus and keys would, and checks titles,
// actions, pane texts, signals and the bytes on disk. A test adds a Workspace to a Host, queues
// the user's replies in a dialogs::Script before the call that asks, and afterwards reads from the
// same object which dialogs were requested. Slots ending in _data supply the rows for the test of
// the same name, so the two must be renamed together. Settings and the counter for untitled
// documents are shared by the tests: the settings are reset before each one, the counter runs on.
class WorkspaceDocumentsTest : public QObject {
  Q_OBJECT

 private slots:
  // Must stay the first check: when it fails, Qt Test runs none of the tests, so init() does not
  // get to clear a store that is not private to them.
  void initTestCase() { QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded); }

  // Qt Test calls this before every test and again before every data row, so a setting made by one
  // row, such as case sensitivity in fillCommand, does not reach the next.
  void init() {
    clearStore();
    gCSettings.apply();
  }

  // --- titles and states ------------------------------------------------------

  void untitledNumbersAreNeverReused() {
    Host host;
    // With the counter at 4, the windows below become Untitled5 and Untitled6, and the one added
    // after Untitled5 has closed becomes Untitled7.
    const int before = Workspace::untitledCounter;
    Workspace* first = host.add();
    first->on_new();
    Workspace* second = host.add();
    second->on_new();
    QCOMPARE(first->windowTitle(), untitled(before + 1));
    QCOMPARE(second->windowTitle(), untitled(before + 2));
    QVERIFY(first->on_close());
    settle();
    // The first window has to be gone by now, or the third title would not show that a freed
    // number stays unused.
    QCOMPARE(host.windows(), 1);
    Workspace* third = host.add();
    third->on_new();
    QCOMPARE(third->windowTitle(), untitled(before + 3));
  }

  void modifiedMarkAndSaveStates() {
    QTemporaryDir folder;
    const QString other = folder.filePath("other.imp");
    QVERIFY(writeFile(other, "SEED: 1;\n"));
    Host host;
    Workspace* window = host.add();
    window->on_new();
    const QString title = window->windowTitle();
    // A new document already holds the default command set, but that text counts as unmodified, so
    // there is nothing to save yet.
    QVERIFY(!window->ui->actionSave->isEnabled());
    QVERIFY(!window->ui->actionSaveAs->isEnabled());

    type(window, "x");
    QCOMPARE(window->windowTitle(), title + "*");
    QVERIFY(window->mModified);
    QVERIFY(window->ui->actionSave->isEnabled());
    // Save As depends on the document having a file, not on changes: it stays off here and turns
    // on once the first save has given the document a name.
    QVERIFY(!window->ui->actionSaveAs->isEnabled());

    // Untitled: Save asks for a name, suggesting the title as a script, which
    // the Open dialog's filter shows.
    const QString saved = folder.filePath("saved.imp");
    {
      QSignalSpy didSave(window, &Workspace::did_save);
      dialogs::Script script;
      script.answers << dialogs::Answer::chosen(saved);
      QVERIFY(window->on_save());
      QCOMPARE(didSave.size(), 1);
      QCOMPARE(script.requests.size(), 1);
      QCOMPARE(script.requests[0].kind, dialogs::Request::Kind::SaveFile);
      // Only the file name is compared, which leaves the suggested folder open. For a document
      // titled "Untitled5" the suggestion is "Untitled5.imp".
      QCOMPARE(QFileInfo(script.requests[0].path).fileName(), title + ".imp");
      QVERIFY(script.requests[0].filter.contains("*.imp"));
    }
    QCOMPARE(window->windowTitle(), QString("saved.imp"));
    QVERIFY(!window->ui->actionSave->isEnabled());
    QVERIFY(window->ui->actionSaveAs->isEnabled());
    QCOMPARE(contents(saved), window->ui->te_SyntaxEditor->toPlainText().toUtf8());

    // The long title keeps the mark.
    type(window, "y");
    // Setting the field does not redraw the title, hence the call of updateTitle() with the
    // current mark. The field stays false for the rest of the test, which is why the file opened
    // next is expected under its full path.
    window->mShortTitle = false;
    window->updateTitle(window->mModified);
    QCOMPARE(window->windowTitle(), saved + "*");

    // Opening another file clears it.
    QSignalSpy didOpen(window, &Workspace::did_open);
    QSignalSpy didRead(window, &Workspace::did_read);
    QVERIFY(window->on_open(other));
    QCOMPARE(didOpen.size(), 1);
    QCOMPARE(didRead.size(), 1);
    QCOMPARE(window->windowTitle(), other);
    QVERIFY(!window->mModified);
    QVERIFY(!window->ui->actionSave->isEnabled());
    // Typing once more shows that changes are also tracked in a document that was loaded over
    // another one.
    type(window, "z");
    QCOMPARE(window->windowTitle(), other + "*");
  }

  // The mark tells whether the editor differs from the last save: undoing
  // past a save marks the document again, redoing to it clears the mark, and
  // an imported script that was never saved stays marked.
  void markFollowsTheLastSave() {
    QTemporaryDir folder;
    const QString path = folder.filePath("a.imp");
    QVERIFY(writeFile(path, "SEED: 1;"));
    Host host;
    Workspace* window = host.add();
    QVERIFY(window->on_open(path));
    type(window, "x");
    QVERIFY(window->on_save());
    QCOMPARE(window->windowTitle(), QString("a.imp"));
    // The last save holds "xSEED: 1;". Undo brings back the text first read from disk, but that is
    // no longer what the file contains, so the mark must return.
    window->on_undo();
    QCOMPARE(window->ui->te_SyntaxEditor->toPlainText(), QString("SEED: 1;"));
    QCOMPARE(window->windowTitle(), QString("a.imp*"));
    QVERIFY(window->mModified);
    window->on_redo();
    QCOMPARE(window->windowTitle(), QString("a.imp"));
    QVERIFY(!window->mModified);

    Workspace* imported = host.add();
    imported->on_import("d.dat", "a b", "-9");
    // One change and its undo lead back to the state right after the import. A mark that only
    // asked whether anything can be undone would vanish here.
    type(imported, "x");
    imported->on_undo();
    QVERIFY(imported->mModified);
    QVERIFY(imported->windowTitle().endsWith('*'));
  }

  // --- opening ----------------------------------------------------------------

  // Files are written as "name=contents"; `shown` is the output pane's text
  // when an output file is shown.
  void opening_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("script");  // "<new>": the default command set
    // The editor's mode: the rows expect 0 for engine scripts and for new documents, 1 for an
    // Mplus input.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("title");  // "<untitled>": a new document's
    QTest::addColumn<QString>("shown");

    QTest::newRow("script alone") << QStringList{"a.imp=DATA: a.dat;"} << "a.imp"
                                  << "DATA: a.dat;" << 0 << "a.imp" << QString();
    // Both kinds of output lie beside the script, with different contents, so the text in the pane
    // tells which one was chosen: a.velto-out goes with a .imp script.
    QTest::newRow("script and its output")
        << QStringList{"a.imp=DATA: a.dat;", "a.velto-out=REPORT", "a.out=MPLUS"} << "a.imp"
        << "DATA: a.dat;" << 0 << "a.imp"
        << "REPORT";
    QTest::newRow("IMP in capitals")
        << QStringList{"a.IMP=SEED: 2;", "a.velto-out=REPORT"} << "a.IMP"
        << "SEED: 2;" << 0 << "a.IMP"
        << "REPORT";
    // Only the lower-case suffix .inp means Mplus. With .INP the mode stays 0 and the engine's
    // report is taken, although a.out is there too.
    QTest::newRow("INP in capitals is an engine script")
        << QStringList{"a.INP=SEED: 3;", "a.velto-out=REPORT", "a.out=MPLUS"} << "a.INP"
        << "SEED: 3;" << 0 << "a.INP"
        << "REPORT";
    // The reverse of the engine script's case: m.out is shown and m.velto-out is passed over.
    QTest::newRow("Mplus input") << QStringList{"m.inp=TITLE: t;", "m.out=MPLUS", "m.velto-out=R"}
                                 << "m.inp"
                                 << "TITLE: t;" << 1 << "m.inp"
                                 << "MPLUS";
    QTest::newRow("engine output opens its script")
        << QStringList{"a.imp=DATA: a.dat;", "a.velto-out=REPORT"} << "a.velto-out"
        << "DATA: a.dat;" << 0 << "a.imp"
        << "REPORT";
    QTest::newRow("Mplus output opens its input")
        << QStringList{"m.inp=TITLE: t;", "m.out=MPLUS"} << "m.out"
        << "TITLE: t;" << 1 << "m.inp"
        << "MPLUS";
    // With no script to open, the window becomes a new document with the default commands and an
    // untitled number, but it still shows the output it was asked for.
    QTest::newRow("engine output without its script")
        << QStringList{"a.velto-out=REPORT"} << "a.velto-out"
        << "<new>" << 0 << "<untitled>"
        << "REPORT";
    // The mode is 0 even though the output is from Mplus, because the new document holds the
    // engine's command set.
    QTest::newRow("Mplus output without its input") << QStringList{"m.out=MPLUS"} << "m.out"
                                                    << "<new>" << 0 << "<untitled>"
                                                    << "MPLUS";
    QTest::newRow("leading and trailing blanks")
        << QStringList{"b.imp=SEED: 4;", "b.velto-out=REPORT"} << "  b.imp "
        << "SEED: 4;" << 0 << "b.imp"
        << "REPORT";
  }

  void opening() {
    QFETCH(QStringList, files);
    QFETCH(QString, name);
    QFETCH(QString, script);
    QFETCH(int, mode);
    QFETCH(QString, title);
    QFETCH(QString, shown);
    QTemporaryDir folder;
    for (const QString& file : files) {
      // Splits at the first "=" only, so contents may hold further ones: "a.imp=DATA: a.dat;" has
      // it at 5, which gives the name "a.imp" and the contents "DATA: a.dat;".
      const qsizetype at = file.indexOf('=');
      QVERIFY(writeFile(folder.filePath(file.left(at)), file.mid(at + 1).toUtf8()));
    }
    // The blanks have to surround the whole path. Passing "  b.imp " to filePath() would put the
    // leading ones behind the folder's slash, where they would be part of the file name.
    const QString path = name.startsWith(' ') ? "  " + folder.path() + "/" + name.trimmed() + " "
                                              : folder.filePath(name);

    Host host;
    Workspace* window = host.add();
    QSignalSpy received(window, &Workspace::output_receieved);
    // Taken before the file is opened, because opening an output without its script uses up the
    // next number.
    const int before = Workspace::untitledCounter;
    // Has no answers queued and only records, to prove that opening a file by its path brings up
    // no dialog.
    dialogs::Script silent;
    QVERIFY(window->on_open(path));
    QCOMPARE(silent.requests.size(), 0);

    QCOMPARE(window->ui->te_SyntaxEditor->toPlainText(),
             script == "<new>" ? defaultCommandSet() : script);
    QCOMPARE(window->ui->te_SyntaxEditor->mode(), mode);
    QCOMPARE(window->windowTitle(), title == "<untitled>" ? untitled(before + 1) : title);
    QVERIFY(!window->mModified);
    QVERIFY(host.area().subWindowList().first()->isMaximized());
    QCOMPARE(isOutputShown(window), !shown.isEmpty());
    QCOMPARE(window->ui->te_Out->toPlainText(), shown);
    // The signal comes once for an output that is shown and not at all without one; its argument
    // names the window it belongs to.
    QCOMPARE(received.size(), shown.isEmpty() ? 0 : 1);
    if (!shown.isEmpty()) QCOMPARE(received[0][0].value<Workspace*>(), window);
  }

  // A file that cannot be loaded is reported once, with the system's reason
  // when it exists, and its window closes.
  void unloadableFile_data() {
    QTest::addColumn<QString>("entry");  // what to make at the path
    QTest::newRow("missing") << "none";
    QTest::newRow("a folder") << "folder";
    // Root can read a file whatever its permissions are, so under root this row would open the
    // file and fail.
    if (geteuid() != 0) QTest::newRow("no read permission") << "unreadable";
  }

  void unloadableFile() {
    QFETCH(QString, entry);
    QTemporaryDir folder;
    const QString path = folder.filePath("s.imp");
    if (entry == "folder") QVERIFY(QDir().mkdir(path));
    if (entry == "unreadable") {
      QVERIFY(writeFile(path, "SEED: 1;"));
      // Write permission alone leaves a file that exists but cannot be read. The temporary folder
      // can still delete it, since that depends on the folder's permissions.
      QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    Host host;
    dialogs::Script script;
    QVERIFY(host.open(path) == nullptr);
    QCOMPARE(host.windows(), 0);
    QCOMPARE(script.requests.size(), 1);
    const dialogs::Request& warning = script.requests[0];
    QCOMPARE(warning.kind, dialogs::Request::Kind::Message);
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.title, QString("Warning"));
    const QString start = "Unable to open the file\n" + path;
    if (entry == "none") {
      // Compared in full, so that no reason and no trailing line break may follow the path of a
      // missing file.
      QCOMPARE(warning.text, start);
    } else {
      QVERIFY2(warning.text.startsWith(start + "\n"), qPrintable(warning.text));
      // The reason's wording depends on the system and its language, so the test only asks for at
      // least one character after the line break.
      QVERIFY2(warning.text.size() > start.size() + 1, "no reason given");
    }
  }

  // The open dialog cancelled is no failure to report.
  void cancelledOpenDialog() {
    Host host;
    Workspace* window = host.add();
    dialogs::Script script;
    // An empty path makes on_open() ask for a file. No answer is queued, which counts as
    // cancelling, and the single request recorded below shows that no warning followed.
    QVERIFY(!window->on_open(QString()));
    QCOMPARE(script.requests.size(), 1);
    QCOMPARE(script.requests[0].kind, dialogs::Request::Kind::OpenFile);
    QCOMPARE(script.requests[0].title, QString("Select Syntax File to Open"));
    QCOMPARE(script.requests[0].filter, QString("Files (*.imp *.txt *.velto-out *.inp *.out)"));
  }

  // Text that looks like rich text stays the text it is in both panes, and
  // an unchanged script is saved back byte for byte.
  void richLookingTextStaysPlain() {
    // Tags, entities, a tab, double blanks and an empty line are all things that reading the text
    // as HTML and writing it out again would change.
    const QByteArray script =
        "# <b>draft</b> &lt;x&gt; &amp; &nbsp;\n"
        "DATA:   first.dat;   # two  blanks\n"
        "\tVARIABLES: a  b <i>c</i>;\n"
        "\n"
        "<p>MODEL: a ~ b;</p>\n";
    // Begins like a complete HTML page, the kind of text that Qt's automatic detection of rich
    // text would take for markup.
    const QByteArray report = "<html><body><h1>MODEL FIT:</h1>\n\n  a  &lt; b\n</body></html>\n";
    QTemporaryDir folder;
    const QString path = folder.filePath("rich.imp");
    QVERIFY(writeFile(path, script));
    QVERIFY(writeFile(folder.filePath("rich.velto-out"), report));

    Host host;
    Workspace* window = host.add();
    QVERIFY(window->on_open(path));
    QCOMPARE(window->ui->te_SyntaxEditor->toPlainText().toUtf8(), script);
    QCOMPARE(window->ui->te_Out->toPlainText().toUtf8(), report);
    QVERIFY(window->on_save());
    QCOMPARE(contents(path), script);

    // A generated script enters as plain text too.
    window->setScriptText(QString::fromUtf8(script));
    // toPlainText() must return the entities as typed: had the text been parsed as HTML,
    // "&lt;x&gt;" would come back as "<x>".
    QCOMPARE(window->ui->te_SyntaxEditor->toPlainText().toUtf8(), script);
  }

  // The report the engine of this build wrote for the example opens from
  // either file, highlighted, and stays as it was on disk.
  void engineReportPair_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("from the script") << "first.imp";
    QTest::newRow("from the report") << "first.velto-out";
  }

  void engineReportPair() {
    QFETCH(QString, name);
    QTemporaryDir folder;
    // Returns an empty string when the example ran and otherwise a description of what went wrong,
    // which becomes the failure message.
    const QString fault = testing_support::runExample(folder.path(), "first.velto-out");
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // Both files are read before the window opens them, so the comparison after closing would show
    // any write made by the window.
    const QByteArray report = contents(folder.filePath("first.velto-out"));
    const QByteArray script = contents(folder.filePath("first.imp"));

    Host host;
    Workspace* window = host.open(folder.filePath(name));
    QVERIFY(window);
    QCoreApplication::processEvents();  // the highlighter's first pass
    QCOMPARE(window->windowTitle(), QString("first.imp"));
    QCOMPARE(window->ui->te_SyntaxEditor->toPlainText().toUtf8(), script);
    QCOMPARE(window->ui->te_Out->toPlainText().toUtf8(), report);
    QVERIFY(isOutputShown(window));

    // When the heading is not found, find() returns a null cursor whose block is invalid. The
    // check that follows stops the test before the block's layout is used.
    const QTextBlock heading =
        window->ui->te_Out->document()->find("OUTCOME MODEL ESTIMATES:").block();
    QVERIFY(heading.isValid());
    // A syntax highlighter keeps its formats in the block's layout and leaves the document's own
    // character formats alone, so the colour has to be looked up here.
    const QList<QTextLayout::FormatRange> formats = heading.layout()->formats();
    QVERIFY(!formats.isEmpty());
    QVERIFY(formats[0].format.hasProperty(QTextFormat::ForegroundBrush));

    QVERIFY(window->on_close());
    settle();
    QCOMPARE(contents(folder.filePath("first.velto-out")), report);
    QCOMPARE(contents(folder.filePath("first.imp")), script);
  }

  // --- new documents ----------------------------------------------------------

  void fillCommand_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QString>("filled");
    QTest::newRow("empty statement") << "DATA: ;\nMISSING: ;\n"
                                     << "MISSING"
                                     << "-99" << false << "DATA: ;\nMISSING: -99;\n";
    // The statement is written anew and not just filled in: it takes the spelling of the command
    // passed in, and the blanks and the line break around the colon are dropped.
    QTest::newRow("other case, blanks and a line break") << "missing :\n ;"
                                                         << "MISSING"
                                                         << "-99" << false << "MISSING: -99;";
    QTest::newRow("other case, case-sensitive") << "missing: ;"
                                                << "MISSING"
                                                << "-99" << true << "missing: ;";
    QTest::newRow("same case, case-sensitive") << "MISSING: ;"
                                               << "MISSING"
                                               << "-99" << true << "MISSING: -99;";
    QTest::newRow("statement with a value") << "MISSING: -999;"
                                            << "MISSING"
                                            << "-99" << false << "MISSING: -999;";
    QTest::newRow("every empty statement") << "DATA: ;\nDATA:;"
                                           << "DATA"
                                           << "x.dat" << false << "DATA: x.dat;\nDATA: x.dat;";
    QTest::newRow("blank value") << "DATA: ;"
                                 << "DATA"
                                 << "  " << false << "DATA: ;";
    QTest::newRow("blank command") << "DATA: ;"
                                   << " "
                                   << "x.dat" << false << "DATA: ;";
    // The value is C:\1\$1.dat once the C++ escapes are resolved. In a replacement text for a
    // regular expression "\1" stands for a captured group, so the value must be inserted
    // literally.
    QTest::newRow("value that looks like a group reference")
        << "DATA: ;"
        << "DATA"
        << "C:\\1\\$1.dat" << false << "DATA: C:\\1\\$1.dat;";
  }

  void fillCommand() {
    QFETCH(QString, script);
    QFETCH(QString, command);
    QFETCH(QString, value);
    QFETCH(bool, caseSensitive);
    QFETCH(QString, filled);
    // fillCommand() is static and has no parameter for case, so the choice reaches it through the
    // applied settings.
    gCSettings.setCaseSensitive(caseSensitive);
    gCSettings.apply();
    QCOMPARE(Workspace::fillCommand(script, command, value), filled);
  }

  void newDocumentMissingValue_data() {
    QTest::addColumn<bool>("missingAsDefault");
    QTest::newRow("missing as default") << true;
    QTest::newRow("off") << false;
  }

  void newDocumentMissingValue() {
    QFETCH(bool, missingAsDefault);
    ProgramFolder program(true);
    gCSettings.setMissingAsDefault(missingAsDefault);
    // Set in both rows, so that the row with the option off shows that a missing value alone does
    // not fill the statement.
    gCSettings.setMissingValue(-99);
    gCSettings.apply();
    QString script = defaultCommandSet();
    QVERIFY(script.contains("DATA: ;") && script.contains("VARIABLES: ;"));
    // Only MISSING is filled. DATA and VARIABLES must stay empty in a new document, which the
    // comparison of the whole text checks.
    if (missingAsDefault) script.replace("MISSING: ;", "MISSING: -99;");
    Host host;
    Workspace* window = host.add();
    window->on_new();
    QCOMPARE(window->ui->te_SyntaxEditor->toPlainText(), script);
    QVERIFY(!window->mModified);
  }

  void importFillsTheScript() {
    Host host;
    Workspace* window = host.add();
    const int before = Workspace::untitledCounter;
    // The test makes no file at this path: the import only puts the three texts into the default
    // commands and remembers the path and the names.
    window->on_import("/data/survey.dat", "id school y x", "-999");
    const QString text = window->ui->te_SyntaxEditor->toPlainText();
    QVERIFY2(text.contains("DATA: /data/survey.dat;"), qPrintable(text));
    QVERIFY(text.contains("VARIABLES: id school y x;"));
    QVERIFY(text.contains("MISSING: -999;"));
    QCOMPARE(window->mDataFileName, QString("/data/survey.dat"));
    QCOMPARE(window->mDataHeaders, QString("id school y x"));
    // Unlike a new document, an imported one starts out modified, since its contents exist nowhere
    // on disk; Save is therefore enabled without any typing.
    QVERIFY(window->mModified);
    QCOMPARE(window->windowTitle(), untitled(before + 1) + "*");
    QVERIFY(window->ui->actionSave->isEnabled());
  }

  // --- unsaved changes --------------------------------------------------------

  // Closing asks with Discard, a run only with Save and Cancel; a save that
  // fails keeps the window open and marked.
  void unsavedChanges_data() {
    QTest::addColumn<bool>("closing");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saveFails");
    QTest::addColumn<bool>("goesOn");  // closed, or the run may start
    QTest::addColumn<bool>("written");
    QTest::newRow("close, Save") << true << int(QMessageBox::Save) << false << true << true;
    QTest::newRow("close, Discard") << true << int(QMessageBox::Discard) << false << true << false;
    QTest::newRow("close, Cancel") << true << int(QMessageBox::Cancel) << false << false << false;
    QTest::newRow("close, Save fails") << true << int(QMessageBox::Save) << true << false << false;
    QTest::newRow("run, Save") << false << int(QMessageBox::Save) << false << true << true;
    QTest::newRow("run, Cancel") << false << int(QMessageBox::Cancel) << false << false << false;
    QTest::newRow("run, Save fails") << false << int(QMessageBox::Save) << true << false << false;
  }

  void unsavedChanges() {
    QFETCH(bool, closing);
    QFETCH(int, answer);
    QFETCH(bool, saveFails);
    QFETCH(bool, goesOn);
    QFETCH(bool, written);
    QTemporaryDir folder;
    // The script gets a folder of its own inside the temporary one, so that the failing rows can
    // remove it while the temporary folder itself remains.
    const QString inner = folder.filePath("scripts");
    QVERIFY(QDir().mkdir(inner));
    const QString path = inner + "/s.imp";
    QVERIFY(writeFile(path, "SEED: 1;"));
    Host host;
    Workspace* window = host.add();
    QVERIFY(window->on_open(path));
    type(window, "#");
    const QString title = window->windowTitle();
    // Removed only after the script was opened and changed. Saving then has no folder to write to,
    // which fails for root as well, unlike a file without write permission.
    if (saveFails) QVERIFY(QDir(inner).removeRecursively());

    dialogs::Script script;
    script.answers << dialogs::Answer::pressed(QMessageBox::StandardButton(answer));
    bool wentOn = false;
    if (closing) {
      wentOn = window->on_close();
      settle();
      QCOMPARE(host.windows(), wentOn ? 0 : 1);
    } else {
      // maybeSave() returns true when the caller has to stop, after Cancel or a failed save, hence
      // the negation; the argument false leaves Discard out of the question.
      wentOn = !window->maybeSave(false);
    }
    QCOMPARE(wentOn, goesOn);

    const dialogs::Request& question = script.requests.first();
    QCOMPARE(question.title, title);
    QCOMPARE(question.text, kModifiedQuestion);
    QCOMPARE(question.icon, QMessageBox::Warning);
    QCOMPARE(question.defaultButton, QMessageBox::NoButton);
    QCOMPARE(question.buttons, closing
                                   ? QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel
                                   : QMessageBox::Save | QMessageBox::Cancel);
    if (saveFails) {
      QCOMPARE(script.requests.size(), 2);
      // Only the start is compared, as what follows the path may depend on the system.
      QVERIFY(script.requests[1].text.startsWith("Unable to save the file\n" + path));
    } else {
      QCOMPARE(script.requests.size(), 1);
      QCOMPARE(contents(path), written ? QByteArray("#SEED: 1;") : QByteArray("SEED: 1;"));
    }
    // After a successful close the window is gone and must not be touched. In the run rows it
    // still exists whatever the answer was.
    if (!wentOn || !closing) {
      QCOMPARE(window->mModified, !written);
      QCOMPARE(window->windowTitle().endsWith('*'), !written);
    }
  }

  void unmodifiedWindowClosesWithoutAsking() {
    Host host;
    Workspace* window = host.add();
    window->on_new();
    dialogs::Script script;
    QVERIFY(window->on_close());
    settle();
    QCOMPARE(host.windows(), 0);
    QCOMPARE(script.requests.size(), 0);
  }

  // Saving a script of the examples folder asks once per window whether to
  // save to a new file.
  void exampleQuestion_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("firstSaved");
    QTest::addColumn<bool>("toNewFile");  // the window holds the new file afterwards
    QTest::newRow("Yes") << int(QMessageBox::Yes) << true << true;
    QTest::newRow("No") << int(QMessageBox::No) << true << false;
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false << false;
  }

  void exampleQuestion() {
    QFETCH(int, answer);
    QFETCH(bool, firstSaved);
    QFETCH(bool, toNewFile);
    ProgramFolder program;
    // The script's text has nothing that marks it as an example, so the question can only come
    // from where the file lies.
    const QString chapter = program.filePath("User Guide Examples/Chapter 1");
    QVERIFY(QDir().mkpath(chapter));
    const QString example = chapter + "/ex1.imp";
    QVERIFY(writeFile(example, "SEED: 1;"));
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.filePath("mine.imp");

    Host host;
    Workspace* window = host.add();
    QVERIFY(window->on_open(example));
    type(window, "1");
    dialogs::Script script;
    // Both answers are queued in every row, but only Yes leads on to the file dialog. For No and
    // Cancel the count of one request below shows that the second was not used.
    script.answers << dialogs::Answer::pressed(QMessageBox::StandardButton(answer))
                   << dialogs::Answer::chosen(copy);
    QCOMPARE(window->on_save(), firstSaved);
    const dialogs::Request& question = script.requests.first();
    QCOMPARE(question.text, kExampleQuestion);
    QCOMPARE(question.title, QString("ex1.imp*"));
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(question.defaultButton, QMessageBox::Yes);
    QCOMPARE(script.requests.size(), toNewFile ? 2 : 1);
    if (toNewFile) QCOMPARE(script.requests[1].kind, dialogs::Request::Kind::SaveFile);
    QCOMPARE(window->windowTitle(), QString(toNewFile    ? "mine.imp"
                                            : firstSaved ? "ex1.imp"
                                                         : "ex1.imp*"));
    // Only No writes over the example itself: Yes sends the change to the copy and Cancel writes
    // nothing.
    QCOMPARE(contents(example), QByteArray(firstSaved && !toNewFile ? "1SEED: 1;" : "SEED: 1;"));

    // Not asked again: the next save writes to the file the window holds.
    script.requests.clear();
    // The cursor stands behind the "1" typed before. Moving it to the start gives "21SEED: 1;"
    // instead of "12SEED: 1;", wherever the first save left it.
    window->ui->te_SyntaxEditor->moveCursor(QTextCursor::Start);
    type(window, "2");
    QVERIFY(window->on_save());
    QCOMPARE(script.requests.size(), 0);
    // Cancel counts as having been asked too: in that row this second save goes into the example
    // without a question and carries both typed characters.
    QCOMPARE(contents(toNewFile ? copy : example), QByteArray("21SEED: 1;"));
    if (toNewFile) QCOMPARE(contents(example), QByteArray("SEED: 1;"));
  }

  // Save As from the output pane saves the report under a name of its own.
  void saveAsFromTheOutputPane() {
    QTemporaryDir folder;
    const QString path = folder.filePath("a.imp");
    QVERIFY(writeFile(path, "SEED: 1;"));
    QVERIFY(writeFile(folder.filePath("a.velto-out"), "REPORT\nline 2"));
    Host host;
    Workspace* window = host.add();
    QVERIFY(window->on_open(path));
    type(window, "#");
    host.area().show();
    // A widget has the focus only in an active window, so the area must be shown and active before
    // setFocus(). The limit is an upper bound; the wait ends as soon as the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&host.area(), testing_support::kHangMs));
    window->ui->te_Out->setFocus();
    QVERIFY(window->ui->te_Out->hasFocus());

    const QString saved = folder.filePath("report.txt");
    dialogs::Script script;
    script.answers << dialogs::Answer::chosen(saved);
    QVERIFY(window->on_save(true));
    QCOMPARE(script.requests.size(), 1);
    const dialogs::Request& request = script.requests[0];
    QCOMPARE(request.kind, dialogs::Request::Kind::SaveFile);
    // The suggestion lies in the script's folder and takes its number from the shared count of
    // opened documents: with openCount at 2 it is "output2.txt".
    QCOMPARE(request.path,
             folder.path() + "/output" + QString::number(Workspace::openCount) + ".txt");
    QCOMPARE(request.filter, QString("Text files (*.txt)"));
    QCOMPARE(contents(saved), QByteArray("REPORT\nline 2"));
    // Saving the report is no save of the script: the title keeps the script's name, and the typed
    // "#" is still unsaved, both in the mark and on disk.
    QCOMPARE(window->windowTitle(), QString("a.imp*"));
    QVERIFY(window->mModified);
    QCOMPARE(contents(path), QByteArray("SEED: 1;"));
  }
};

// The test class is declared in a .cpp file, so the code that moc generates for its Q_OBJECT has
// to be included after it in this same file, or the program would not link.
QTEST_MAIN(WorkspaceDocumentsTest)
#include "workspace_documents_test.moc"
