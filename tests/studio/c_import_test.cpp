// The import controller on files on disk: the check of the file with its
// offer to strip a header line, the split into the table, a real example
// file, and the hand-over of the names to a new script. Every message goes
// through the dialog seam.
#include "import/c_import.hpp"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "import/m_import.hpp"
#include "platform/dialogs.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "ui_workspace.h"
#include "workspace_fixture.hpp"

using namespace settings_fixture;
using workspace_fixture::contents;

namespace {

// Compared character for character, so it has to change together with the controller's message.
const QString kHeaderQuestion =
    "Data file contains header information.\nHeader will be remove from data file.\nDo you want "
    "to Continue?";

/// Chooses `path` in the open dialog of the import and reads it.
bool chooseAndRead(const QString& path) {
  // The script answers the open dialog and ends with this function, so the tests' own scripts do
  // not see that request. Afterwards the controller holds the text it read, on which
  // validateData() and loadData() work.
  dialogs::Script script;
  script.answers << dialogs::Answer::chosen(path);
  bool chosen = false;
  if (gCImport.selectFile(&chosen) != path || !chosen) return false;
  bool read = false;
  gCImport.readText(&read);
  return read;
}

/// The table as shown, row by row.
QList<QStringList> shown() {
  // Reads the cells through data() with its default display role, so the result is the formatted
  // text, such as "1.00" or "(-999.00)", and not the raw number.
  QList<QStringList> rows;
  for (int r = 0; r < gMImport.rowCount(); ++r) {
    QStringList row;
    for (int c = 0; c < gMImport.columnCount(); ++c)
      row << gMImport.data(gMImport.index(r, c)).toString();
    rows << row;
  }
  return rows;
}

}  // namespace

// The controller and its table are globals that outlive each test, so every test relies on init()
// to undo what the one before it left there.
class CImportTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY2(storeIsPrivate(), kPrivateStoreNeeded); }

  // Runs before each test function and again before each data row. The store is cleared before
  // apply(), so a separator set by handOverToANewScript() does not last, and the missing value is
  // emptied so that a code such as -999 marks no cells in later tables.
  void init() {
    clearStore();
    gCSettings.apply();
    gMImport.clearRows();
    gMImport.clearHeaders();
    gCImport.importMissingValue(QString());
    QVERIFY(mFolder.isValid());
  }

  void noValidFile() {
    {
      dialogs::Script script;  // the open dialog is cancelled
      // Starts as true, so that false afterwards proves that selectFile() wrote it.
      bool chosen = true;
      QCOMPARE(gCImport.selectFile(&chosen), QString());
      QVERIFY(!chosen);
    }
    // A second script, after the first has ended with its block, so the count below holds only the
    // messages of validateData() and save().
    dialogs::Script script;
    QVERIFY(!gCImport.validateData());
    QCOMPARE(script.requests.size(), 1);
    const dialogs::Request& request = script.requests[0];
    QCOMPARE(request.icon, QMessageBox::Critical);
    QCOMPARE(request.title, QString("Import Data"));
    QCOMPARE(request.text, QString("Data file is not valid"));
    QVERIFY(request.parent == nullptr);
    // Saving over no file fails without a word.
    QVERIFY(!gCImport.save("1 2\n"));
    QCOMPARE(script.requests.size(), 1);
  }

  // answer: the button pressed on the header question, NoButton when it must
  // not be asked.
  void headerLine_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("after");  // empty: unchanged
    // Plain ints, because the column is declared as int and QtTest needs the streamed type to
    // match; headerLine() casts them back to a button.
    const int yes = QMessageBox::Yes, no = QMessageBox::No, none = QMessageBox::NoButton;
    QTest::newRow("names, Yes strips them") << QByteArray("id y x\n1 2 3\n4 5 6\n") << yes << true
                                            << QByteArray("1 2 3\n4 5 6\n");
    QTest::newRow("comma names, Yes") << QByteArray("id,y\n1,2\n3,4\n") << yes << true
                                      << QByteArray("1,2\n3,4\n");
    // Refusing the strip makes the data invalid, yet the file keeps its names.
    QTest::newRow("names, No keeps the file")
        << QByteArray("id y x\n1 2 3\n") << no << false << QByteArray();
    QTest::newRow("a first row 1,2,3 is data")
        << QByteArray("1,2,3\n4,5,6\n") << none << true << QByteArray();
    QTest::newRow("a first row of tabs is data")
        << QByteArray("1\t-2\n3.5\t4e2\n") << none << true << QByteArray();
    // The warning about it is the load's.
    QTest::newRow("a mixed separator is not warned of here")
        << QByteArray("1;2\n3;4\n5,6\n") << none << true << QByteArray();
    // The first line holds 3e-1: the letter of an exponent must not turn a row of numbers into a
    // header.
    QTest::newRow("blank-separated data") << QByteArray("1 -2.5 3e-1\n4 5 6\n") << none << true
                                          << QByteArray();
  }
  void headerLine() {
    QFETCH(QByteArray, data);
    QFETCH(int, answer);
    QFETCH(bool, valid);
    QFETCH(QByteArray, after);
    const QString path = mFolder.filePath("data.dat");
    QVERIFY(writeFile(path, data));
    QVERIFY(chooseAndRead(path));
    // The spies start after the file has been read, so they count only what validateData() emits.
    QSignalSpy cleaned(&gCImport, &CImport::did_clean);
    QSignalSpy saved(&gCImport, &CImport::did_save);
    dialogs::Script script;
    // For NoButton this answer is queued but must stay unused, which the empty list of requests
    // confirms.
    script.answers << dialogs::Answer::pressed(QMessageBox::StandardButton(answer));
    QCOMPARE(gCImport.validateData(), valid);
    if (answer == QMessageBox::NoButton) {
      QVERIFY(script.requests.isEmpty());
    } else {
      QCOMPARE(script.requests.size(), 1);
      const dialogs::Request& request = script.requests[0];
      QCOMPARE(request.icon, QMessageBox::Warning);
      QCOMPARE(request.title, QString("Import Data"));
      QCOMPARE(request.text, kHeaderQuestion);
      QCOMPARE(request.buttons, QMessageBox::Yes | QMessageBox::No);
    }
    // An empty "after" stands for an untouched file. With "id,y\n1,2\n3,4\n" and Yes, the file
    // becomes "1,2\n3,4\n" and each signal comes once; with No the bytes stay the same and neither
    // signal comes.
    const bool stripped = !after.isEmpty();
    QCOMPARE(contents(path), stripped ? after : data);
    QCOMPARE(cleaned.size(), stripped ? 1 : 0);
    QCOMPARE(saved.size(), stripped ? 1 : 0);
  }

  // The header stays when it cannot be written away: false, with only the
  // file's own warning.
  void headerThatCannotBeWrittenAway() {
    // Held by pointer so that the folder can be deleted in the middle of the test.
    auto folder = std::make_unique<QTemporaryDir>();
    const QString path = folder->filePath("data.dat");
    QVERIFY(writeFile(path, "id y\n1 2\n"));
    QVERIFY(chooseAndRead(path));
    // The text is already in the controller, so the header is still found, but the path no longer
    // has a directory and the write must fail.
    folder.reset();
    QSignalSpy cleaned(&gCImport, &CImport::did_clean);
    dialogs::Script script;
    script.answers << dialogs::Answer::pressed(QMessageBox::Yes);
    QVERIFY(!gCImport.validateData());
    QCOMPARE(cleaned.size(), 0);
    // The header question comes first, and the failed write adds the warning as the second
    // request.
    QCOMPARE(script.requests.size(), 2);
    QCOMPARE(script.requests[1].title, QString("Warning"));
    QVERIFY(script.requests[1].text.startsWith("Unable to save the file"));
  }

  // The rows as shown: numbers with two decimals, so "1" shows "1.00".
  void loadData_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("consistent");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<QStringList>>("rows");
    // Five lines give two rows: empty lines and lines of blanks are dropped, and the run of blanks
    // in "3   4" counts as one separator.
    QTest::newRow("blank lines give no rows")
        << QByteArray("1 2\n\n   \n3   4\n\n") << true << QStringList{"Var0", "Var1"}
        << QList<QStringList>{{"1.00", "2.00"}, {"3.00", "4.00"}};
    // Unlike blanks, each tab ends a cell. The line "4 \t\t 6" gives 4, an empty cell and 6, with
    // the blanks around the numbers trimmed.
    QTest::newRow("tabs split cell by cell")
        << QByteArray("1\t2\t3\n4 \t\t 6\n") << true << QStringList{"Var0", "Var1", "Var2"}
        << QList<QStringList>{{"1.00", "2.00", "3.00"}, {"4.00", "", "6.00"}};
    QTest::newRow("commas with blanks around")
        << QByteArray("1,2\n 3 , -4.5\n") << true << QStringList{"Var0", "Var1"}
        << QList<QStringList>{{"1.00", "2.00"}, {"3.00", "-4.50"}};
    // The second row sets the width of three, so the first one is filled up with an empty cell and
    // a third default name is made.
    QTest::newRow("ragged rows: the widest counts")
        << QByteArray("1 2\n3 4 5\n") << true << QStringList{"Var0", "Var1", "Var2"}
        << QList<QStringList>{{"1.00", "2.00", ""}, {"3.00", "4.00", "5.00"}};
    // The range y1-y2 expands to two names, which makes three names for three columns. The header
    // line itself gives no row.
    QTest::newRow("a header line names the columns")
        << QByteArray("id y1-y2\n1 2 3\n") << true << QStringList{"id", "y1", "y2"}
        << QList<QStringList>{{"1.00", "2.00", "3.00"}};
    // With the semicolon as separator, "5,6" stays a single cell. It is no number, so it is shown
    // as written, without decimals, and the second cell stays empty.
    QTest::newRow("a mixed separator still fills the table")
        << QByteArray("1;2\n3;4\n5,6\n") << false << QStringList{"Var0", "Var1"}
        << QList<QStringList>{{"1.00", "2.00"}, {"3.00", "4.00"}, {"5,6", ""}};
  }
  void loadData() {
    QFETCH(QByteArray, data);
    QFETCH(bool, consistent);
    QFETCH(QStringList, names);
    QFETCH(QList<QStringList>, rows);
    const QString path = mFolder.filePath("data.dat");
    QVERIFY(writeFile(path, data));
    QVERIFY(chooseAndRead(path));
    QSignalSpy imported(&gCImport, &CImport::did_import);
    dialogs::Script script;
    QCOMPARE(gCImport.loadData(), consistent);
    QCOMPARE(gMImport.headers(), names);
    QCOMPARE(shown(), rows);
    // With a mixed separator the table is filled all the same, but loadData() returns false, warns
    // once and does not emit did_import.
    QCOMPARE(imported.size(), consistent ? 1 : 0);
    if (consistent) {
      QCOMPARE(imported[0][0].toBool(), true);
      QVERIFY(script.requests.isEmpty());
    } else {
      QCOMPARE(script.requests.size(), 1);
      QCOMPARE(script.requests[0].title, QString("Warning"));
      QCOMPARE(script.requests[0].text, QString("Not a consistent separator"));
    }
    // Loading never writes to the file; even a header line used for the names stays in it.
    QCOMPARE(contents(path), data);
  }

  // The example data: blank-separated, no header, -999 for missing.
  void exampleDataFile() {
    const QString original = QStringLiteral(VELTO_EXAMPLES "/first.dat");
    const QByteArray bytes = contents(original);
    // The test works on a copy, so the example file itself cannot be changed by the import.
    const QString path = mFolder.filePath("first.dat");
    QVERIFY(writeFile(path, bytes));
    QVERIFY(chooseAndRead(path));
    gCImport.importMissingValue("-999");
    dialogs::Script script;
    QVERIFY(gCImport.validateData());
    QVERIFY(gCImport.loadData());
    QVERIFY(script.requests.isEmpty());
    QCOMPARE(gMImport.rowCount(), 600);
    QCOMPARE(gMImport.columnCount(), 4);
    QVERIFY(gMImport.checkHeaderCount());
    QCOMPARE(gMImport.data(gMImport.index(0, 1)).toString(), QString("-1.06"));
    int missing = 0;
    for (const QStringList& row : shown()) {
      for (int c = 0; c < row.size(); ++c) {
        // An ordinary negative number starts with its minus sign, as "-1.06" does, so the
        // parenthesis singles out the missing values.
        if (!row[c].startsWith('(')) continue;
        QCOMPARE(row[c], QString("(-999.00)"));
        QCOMPARE(c, 3);
        ++missing;
      }
    }
    // The count shows that the loop did meet marked cells; without it, a table with none would
    // pass.
    QCOMPARE(missing, 100);
    QCOMPARE(contents(path), bytes);
  }

  // The names leave as one text in the separator setting and fill a new
  // script with the file and the code.
  void handOverToANewScript() {
    ProgramFolder program(true);
    // A setter alone changes only the stored value; apply() makes it the separator in use, which
    // headerText() joins the names with.
    gCSettings.setVariablesSeparator(",");
    gCSettings.apply();
    const QString path = mFolder.filePath("survey.dat");
    QVERIFY(writeFile(path, "1 2 3 4\n5 6 7 8\n"));
    QVERIFY(chooseAndRead(path));
    QVERIFY(gCImport.loadData());
    // The text expands to three names for four columns. The last column keeps its default name,
    // which is Var3 because the numbering starts at 0.
    gMImport.setHeaders("id,y1-y2");
    QCOMPARE(gMImport.headerText(), QString("id,y1,y2,Var3"));
    gCImport.importMissingValue("-9");

    workspace_fixture::Host host;
    Workspace* window = host.add();
    window->on_import(path, gMImport.headerText(), gCImport.importMissingValue());
    const QString script = window->ui->te_SyntaxEditor->toPlainText();
    // The script is printed on failure, since the path in it differs from run to run.
    QVERIFY2(script.contains("DATA: " + path + ";"), qPrintable(script));
    QVERIFY(script.contains("VARIABLES: id,y1,y2,Var3;"));
    QVERIFY(script.contains("MISSING: -9;"));
    // Filling the script counts as an unsaved change, shown by the star at the end of the title.
    QVERIFY(window->mModified);
    QVERIFY(window->windowTitle().endsWith('*'));
  }

 private:
  // One folder serves the whole run, so each row of headerLine() and loadData() writes data.dat
  // anew before reading it.
  QTemporaryDir mFolder;
};

QTEST_MAIN(CImportTest)
#include "c_import_test.moc"
