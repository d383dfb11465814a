// The import table: how cells show by value and missing-value code, its
// header texts, a view that follows the names, and the names themselves:
// ranges, accumulation over loads, generated names and the count check.
#include "import/m_import.hpp"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QtTest>

#include "import/c_import.hpp"
#include "platform/dialogs.hpp"
#include "settings/c_settings.hpp"

namespace {

/// `rows` rows of `columns` number cells.
QList<QStringList> numbers(int rows, int columns) {
  // Cells count up row by row: numbers(2, 3) gives 0 1 2 and 3 4 5, so each cell holds a different
  // number.
  QList<QStringList> table;
  for (int r = 0; r < rows; ++r) {
    QStringList row;
    for (int c = 0; c < columns; ++c) row << QString::number(r * columns + c);
    table << row;
  }
  return table;
}

// An absent brush becomes an invalid QColor, which compares equal to the default-constructed
// colour used in the data rows for the view's own colours.
QColor colour(const QVariant& brush) {
  return brush.isValid() ? brush.value<QBrush>().color() : QColor();
}

}  // namespace

// The tests share the global table, importer and settings, so each one depends on init() to undo
// what the one before it left behind.
class MImportTest : public QObject {
  Q_OBJECT

 private slots:
  // These checks sit here because QtTest runs this once, ahead of every test, and later tests load
  // rows into the same global table.
  void initTestCase() {
    gCSettings.apply();
    // Before any load: no rows and the one placeholder column.
    QCOMPARE(gMImport.rowCount(), 0);
    QCOMPARE(gMImport.columnCount(), 1);
    QCOMPARE(gMImport.headerData(0, Qt::Horizontal).toString(), QString("<NO DATA>"));
  }

  // Runs before each test function and each data row. The rows go first, so that clearing the
  // headers finds no columns to name; checkHeaderCount() depends on starting without names. The
  // separator is reset because setHeaders() changes it.
  void init() {
    gMImport.clearRows();
    gMImport.clearHeaders();
    gCImport.importMissingValue(QString());
    gCSettings.mVariablesSeparator = " ";
  }

  // --- cells ------------------------------------------------------------------

  void cellsShowByValueAndCode_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QColor>("background");  // invalid: the view's own
    QTest::addColumn<QColor>("foreground");
    const QColor none;
    QTest::newRow("the code") << "-99" << "-99" << "(-99.00)" << QColor(Qt::black)
                              << QColor(Qt::white);
    // The match is by value, not by text: -99.0 equals the code -99 and shows the same way.
    QTest::newRow("the code written as a decimal")
        << "-99" << "-99.0" << "(-99.00)" << QColor(Qt::black) << QColor(Qt::white);
    QTest::newRow("a word") << "-99" << "abc" << "abc" << QColor(Qt::red) << QColor(Qt::white);
    QTest::newRow("a number") << "-99" << "2.5" << "2.50" << none << none;
    QTest::newRow("a number near the code") << "-99" << "-99.5" << "-99.50" << none << none;
    // The word has no numeric value yet matches code 0. It keeps its own text inside the brackets
    // instead of turning into 0.00.
    QTest::newRow("code 0 takes a word for missing")
        << "0" << "abc" << "(abc)" << QColor(Qt::black) << QColor(Qt::white);
    // An empty code must not act as 0, or this cell would show as (0.00) in white on black. The
    // row with the code x checks the same for a code that is no number.
    QTest::newRow("an empty code marks nothing") << "" << "0" << "0.00" << none << none;
    QTest::newRow("an empty code and a word") << "" << "abc" << "abc" << QColor(Qt::red)
                                              << QColor(Qt::white);
    QTest::newRow("a code that is no number marks nothing") << "x" << "0" << "0.00" << none << none;
  }
  void cellsShowByValueAndCode() {
    QFETCH(QString, code);
    QFETCH(QString, cell);
    QFETCH(QString, display);
    QFETCH(QColor, background);
    QFETCH(QColor, foreground);
    // The code is set after the rows, so it has to take effect on cells that are already loaded.
    gMImport.setRows({{cell}}, 1);
    gMImport.clearHeaders();
    gCImport.importMissingValue(code);
    const QModelIndex index = gMImport.index(0, 0);
    QCOMPARE(gMImport.data(index).toString(), display);
    QCOMPARE(colour(gMImport.data(index, Qt::BackgroundRole)), background);
    QCOMPARE(colour(gMImport.data(index, Qt::ForegroundRole)), foreground);
    QCOMPARE(gMImport.data(index, Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::AlignRight | Qt::AlignVCenter);
    QVERIFY(!gMImport.data(index, Qt::ToolTipRole).isValid());
    // An invalid index gives an invalid value, not the text of some cell.
    QVERIFY(!gMImport.data(QModelIndex()).isValid());
  }

  // A row shorter than the widest shows its missing cells empty, as text.
  void shortRowShowsEmptyCells() {
    gMImport.setRows({{"1", "2", "3"}, {"4"}}, 3);
    // Columns follow the names, so the three names generated here are what make column 2 of the
    // short second row addressable.
    gMImport.clearHeaders();
    const QModelIndex gap = gMImport.index(1, 2);
    QCOMPARE(gMImport.data(gap).toString(), QString());
    // With no missing-value code set, the absent cell is coloured like any text that is not a
    // number.
    QCOMPARE(colour(gMImport.data(gap, Qt::BackgroundRole)), QColor(Qt::red));
    QCOMPARE(gMImport.data(gMImport.index(1, 0)).toString(), QString("4.00"));
  }

  // Twelve rows give the vertical header a two-digit number to show: section 11 reads 12.
  void headerTexts() {
    gMImport.setRows(numbers(12, 3), 3);
    gMImport.setHeaders("id y x");
    QCOMPARE(gMImport.headerData(0, Qt::Horizontal).toString(), QString("id"));
    QCOMPARE(gMImport.headerData(2, Qt::Horizontal).toString(), QString("x"));
    // Past the names: numbered from 1, unlike generated names.
    QCOMPARE(gMImport.headerData(3, Qt::Horizontal).toString(), QString("Var4"));
    QCOMPARE(gMImport.headerData(0, Qt::Vertical).toString(), QString("1"));
    QCOMPARE(gMImport.headerData(11, Qt::Vertical).toString(), QString("12"));
    QVERIFY(!gMImport.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    QCOMPARE(gMImport.header(1), QString("y"));
    // header() returns an empty string outside the names, on either side, whereas headerData()
    // makes up a numbered text for the same column 3.
    QCOMPARE(gMImport.header(3), QString());
    QCOMPARE(gMImport.header(-1), QString());
  }

  // The table has a column per name; a sorted view sees every name added or
  // dropped.
  void viewFollowsTheNames() {
    // The tester is attached before the first change, so it watches the model's signals through
    // every load below and reports a broken one as a test failure.
    QAbstractItemModelTester tester(&gMImport, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The proxy keeps its own mapping of rows and columns and learns of changes only through the
    // model's signals. A column added or dropped without them would leave the header count below
    // wrong.
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&gMImport);
    QTableView view;
    view.setModel(&sorted);
    gMImport.setRows(numbers(2, 3), 3);
    gMImport.clearHeaders();
    QCOMPARE(gMImport.columnCount(), 3);
    QCOMPARE(view.horizontalHeader()->count(), 3);

    // Going from three columns to five: a and b replace Var0 and Var1, Var2 stays from the earlier
    // load, and Var3 and Var4 are generated for the new columns.
    gMImport.setRows(numbers(2, 5), 5);
    gMImport.setHeaders("a b");
    QCOMPARE(gMImport.headers(), QStringList({"a", "b", "Var2", "Var3", "Var4"}));
    QCOMPARE(view.horizontalHeader()->count(), 5);
    QCOMPARE(view.model()->headerData(1, Qt::Horizontal).toString(), QString("b"));

    // Narrowing needs clearHeaders() as well, since names outlive a load; it brings the five names
    // down to two.
    gMImport.setRows(numbers(2, 2), 2);
    gMImport.clearHeaders();
    QCOMPARE(view.horizontalHeader()->count(), 2);
    QCOMPARE(view.verticalHeader()->count(), 2);
  }

  // --- names ------------------------------------------------------------------

  void expandRange_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expanded");  // empty: not a range
    QTest::newRow("rising") << "y1-y3" << QStringList{"y1", "y2", "y3"};
    QTest::newRow("falling stays one name") << "y3-y1" << QStringList{};
    QTest::newRow("equal ends") << "y2-y2" << QStringList{};
    QTest::newRow("other prefix") << "a1-b3" << QStringList{};
    // The ends are compared as numbers; as text, 9 would sort after 11 and the range would look
    // like a falling one.
    QTest::newRow("two digits") << "x9-x11" << QStringList{"x9", "x10", "x11"};
    QTest::newRow("underscore in the word") << "item_1-item_2" << QStringList{"item_1", "item_2"};
    QTest::newRow("no range") << "y1" << QStringList{};
    QTest::newRow("no number") << "a-b" << QStringList{};
  }
  void expandRange() {
    QFETCH(QString, text);
    QFETCH(QStringList, expanded);
    // The list starts with an entry so that the test shows it is replaced, also when the text is
    // no range and the result must be empty.
    QStringList out{"left over"};
    QCOMPARE(gMImport.expandRange(text, out), !expanded.isEmpty());
    QCOMPARE(out, expanded);
  }

  // Each step after the load is a header text given to setHeaders, or
  // "<clear>" for clearHeaders.
  void setHeaders_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("a range for three columns")
        << 3 << " " << QStringList{"y1-y3"} << QStringList{"y1", "y2", "y3"};
    QTest::newRow("ranges among names, comma")
        << 4 << "," << QStringList{"id,y1-y2,x"} << QStringList{"id", "y1", "y2", "x"};
    // The separator is matched as a whole: the comma without a space does not split, so b,c stays
    // one name and the third column keeps a generated one.
    QTest::newRow("a separator of two characters")
        << 3 << ", " << QStringList{"a, b,c"} << QStringList{"a", "b,c", "Var2"};
    QTest::newRow("too few names: generated from 0")
        << 3 << " " << QStringList{"a"} << QStringList{"a", "Var1", "Var2"};
    QTest::newRow("too many names: one per column")
        << 2 << " " << QStringList{"a b c"} << QStringList{"a", "b"};
    // The two spaces enclose an empty name for the second column, which leaves b from the first
    // step in place.
    QTest::newRow("a blank name keeps the old one")
        << 3 << " " << QStringList{"a b c", "x  z"} << QStringList{"x", "b", "z"};
    QTest::newRow("a falling range is one name")
        << 2 << " " << QStringList{"y3-y1 x"} << QStringList{"y3-y1", "x"};
    QTest::newRow("clearing starts afresh")
        << 3 << " " << QStringList{"a b c", "<clear>"} << QStringList{"Var0", "Var1", "Var2"};
  }
  // The separator must be set before the steps, because setHeaders() splits by it and headerText()
  // joins with it. The first clearHeaders() gives every column a generated name, which the steps
  // then overwrite.
  void setHeaders() {
    QFETCH(int, columns);
    QFETCH(QString, separator);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, names);
    gCSettings.mVariablesSeparator = separator;
    gMImport.setRows(numbers(2, columns), columns);
    gMImport.clearHeaders();
    for (const QString& step : steps) {
      if (step == "<clear>")
        gMImport.clearHeaders();
      else
        gMImport.setHeaders(step);
    }
    QCOMPARE(gMImport.headers(), names);
    QCOMPARE(gMImport.headerText(), names.join(separator));
  }

  // Names outlive a load: a wider file keeps them and names the new columns.
  void namesAccumulateOverLoads() {
    gMImport.setRows(numbers(2, 2), 2);
    gMImport.setHeaders("id y");
    gMImport.setRows(numbers(2, 4), 4);
    // The empty text names no column, so id and y stay, while the columns at index 2 and 3 receive
    // Var2 and Var3.
    gMImport.setHeaders(QString());
    QCOMPARE(gMImport.headers(), QStringList({"id", "y", "Var2", "Var3"}));
    // Without rows nothing is named.
    gMImport.clearRows();
    // Five names are offered while the table has no rows, and the four from before stay untouched.
    gMImport.setHeaders("a b c d e");
    QCOMPARE(gMImport.headers(), QStringList({"id", "y", "Var2", "Var3"}));
  }

  // Covers both outcomes: three columns without names fail the check and raise one dialog, three
  // generated names pass it silently.
  void checkHeaderCount() {
    const QString message = "Number Of Names Provided Doesn't Matche The Number Of Columns";
    gMImport.setRows(numbers(2, 3), 3);  // no names yet
    {
      // The inner block ends this script before the second one is created, so the list checked at
      // the end holds no request from the failing check.
      dialogs::Script script;
      QVERIFY(!gMImport.checkHeaderCount());
      QCOMPARE(script.requests.size(), 1);
      QCOMPARE(script.requests[0].icon, QMessageBox::Critical);
      QCOMPARE(script.requests[0].title, QString("Import Data"));
      QCOMPARE(script.requests[0].text, message);
      QCOMPARE(script.requests[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
      QVERIFY(script.requests[0].parent == nullptr);
    }
    gMImport.clearHeaders();
    dialogs::Script script;
    QVERIFY(gMImport.checkHeaderCount());
    QVERIFY(script.requests.isEmpty());
  }
};

// The table view needs a full QApplication, so the variant without a GUI would not do here.
QTEST_MAIN(MImportTest)
#include "m_import_test.moc"
