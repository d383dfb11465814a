// The list editor: its buttons on the current entry, at the ends and without
// one, the round trip of its texts, and the in-place editing state.
#include "preferences/w_list_editor.hpp"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

#include "support/hang_limit.hpp"

namespace {

// The list is looked up inside the editor widget, so `editor` has to stay declared before `list`:
// members are initialised in declaration order. The found widgets belong to the editor's widget
// tree and die with it.
struct Editor {
  WListEditor editor;
  QListWidget* list = editor.findChild<QListWidget*>(QStringLiteral("listWidget"));
  // Finds a button by object name and yields null for an unknown one, so the names in the
  // `presses` column must match the widget's object names exactly.
  QToolButton* button(const QString& name) const { return editor.findChild<QToolButton*>(name); }
  QToolButton* update() const { return button(QStringLiteral("tbUpdate")); }
};

}  // namespace

class WListEditorTest : public QObject {
  Q_OBJECT

 private slots:
  // The presses of a row run in order on one editor. A current row of -1 stands for no current
  // entry, both before and after.
  void buttonsActOnTheCurrentEntry_data() {
    QTest::addColumn<QStringList>("start");
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("currentAfter");
    const QStringList abc{"a", "b", "c"};
    // The new entry takes row 1, pushes "b" down and becomes current. The number in its text is
    // the entry count after the insertion: three entries give 4, an empty list gives 1.
    QTest::newRow("insert above the current")
        << abc << 1 << QStringList{"tbInsert"} << QStringList{"a", "New Item 4", "b", "c"} << 1;
    QTest::newRow("insert without current appends")
        << abc << -1 << QStringList{"tbInsert"} << QStringList{"a", "b", "c", "New Item 4"} << 3;
    QTest::newRow("insert into an empty list")
        << QStringList{} << -1 << QStringList{"tbInsert"} << QStringList{"New Item 1"} << 0;
    // "c" moves up into row 1 and becomes current, so the row number stays. Deleting the last row
    // leaves nothing below, and the current row falls back from 2 to 1.
    QTest::newRow("delete the current") << abc << 1 << QStringList{"tbDelete"}
                                        << QStringList{"a", "c"} << 1;
    QTest::newRow("delete the last") << abc << 2 << QStringList{"tbDelete"} << QStringList{"a", "b"}
                                     << 1;
    QTest::newRow("up in the middle") << abc << 1 << QStringList{"tbUp"}
                                      << QStringList{"b", "a", "c"} << 0;
    QTest::newRow("down in the middle") << abc << 1 << QStringList{"tbDown"}
                                        << QStringList{"a", "c", "b"} << 2;
    // Restoring the order needs the current row to follow the moved entry. If it stayed on row 1
    // after the first press, the second would move "a" and give b, c, a.
    QTest::newRow("up then down restores") << abc << 1 << QStringList{"tbUp", "tbDown"} << abc << 1;
    QTest::newRow("up on the first does nothing") << abc << 0 << QStringList{"tbUp"} << abc << 0;
    QTest::newRow("down on the last does nothing") << abc << 2 << QStringList{"tbDown"} << abc << 2;
    // A list longer than two tells one step from a jump to the end: moving "d" to the top would
    // give d, a, b, c.
    QTest::newRow("up on the last moves one row") << QStringList{"a", "b", "c", "d"} << 3
                                                  << QStringList{"tbUp"}
                                                  << QStringList{"a", "b", "d", "c"} << 2;
    QTest::newRow("down on the first moves one row") << abc << 0 << QStringList{"tbDown"}
                                                     << QStringList{"b", "a", "c"} << 1;
    QTest::newRow("up on the only entry") << QStringList{"a"} << 0 << QStringList{"tbUp"}
                                          << QStringList{"a"} << 0;
    QTest::newRow("no current: delete, up, down change nothing")
        << abc << -1 << QStringList{"tbDelete", "tbUp", "tbDown"} << abc << -1;
  }
  void buttonsActOnTheCurrentEntry() {
    QFETCH(QStringList, start);
    QFETCH(int, current);
    QFETCH(QStringList, presses);
    QFETCH(QStringList, expected);
    QFETCH(int, currentAfter);
    Editor e;
    e.editor.setItems(start);
    // Set after the items, because the row must exist by then; -1 clears the current entry
    // whatever `setItems` left.
    e.list->setCurrentRow(current);
    for (const QString& name : presses) e.button(name)->click();
    QCOMPARE(e.editor.items(), expected);
    QCOMPARE(e.list->currentRow(), currentAfter);
    // Inserting, deleting and moving must not leave the in-place editing state switched on.
    QVERIFY(!e.update()->isChecked());
  }

  void setItemsReplacesAndItemsReadsBack() {
    Editor e;
    e.editor.setItems({"x", "y"});
    // An empty text and a repeated one have to survive at their positions, so entries may be
    // neither filtered nor merged.
    const QStringList texts{"--verbose", "", "--seed 7", "--verbose"};
    e.editor.setItems(texts);
    QCOMPARE(e.editor.items(), texts);
    e.editor.setItems({});
    QCOMPARE(e.list->count(), 0);
    QCOMPARE(e.editor.items(), QStringList{});
  }

  void doubleClickOpensTheEditorAndAnotherEntryClosesIt() {
    Editor e;
    e.editor.setItems({"a", "b", "c"});
    e.editor.show();
    // The clicks below use the item's on-screen rectangle, which needs a shown and laid out list.
    QVERIFY(QTest::qWaitForWindowExposed(&e.editor, testing_support::kHangMs));
    QListWidgetItem* b = e.list->item(1);
    const QPoint centre = e.list->visualItemRect(b).center();
    // The single click makes "b" current first, since a change of the current entry closes an open
    // editor. Both clicks go to the viewport, whose coordinates `visualItemRect` uses.
    QTest::mouseClick(e.list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(e.list->viewport(), Qt::LeftButton, {}, centre);
    QVERIFY(e.update()->isChecked());
    QVERIFY(e.list->isPersistentEditorOpen(b));

    // What was typed is kept when another entry becomes current.
    auto* field = qobject_cast<QLineEdit*>(e.list->indexWidget(e.list->indexFromItem(b)));
    // The lookup gives null when the row has no line edit, and the test must stop before using it.
    QVERIFY(field);
    field->setText(QStringLiteral("beta"));
    e.list->setCurrentRow(2);
    QVERIFY(!e.update()->isChecked());
    QVERIFY(!e.list->isPersistentEditorOpen(b));
    QCOMPARE(e.editor.items(), (QStringList{"a", "beta", "c"}));
  }

  void updateButtonOpensAndClosesTheCurrentEntry() {
    Editor e;
    e.editor.setItems({"a", "b"});
    e.list->setCurrentRow(0);
    QListWidgetItem* a = e.list->item(0);
    e.update()->click();
    QVERIFY(e.list->isPersistentEditorOpen(a));
    qobject_cast<QLineEdit*>(e.list->indexWidget(e.list->indexFromItem(a)))
        ->setText(QStringLiteral("alpha"));
    // No Enter is sent: the second press alone has to store the typed text as well as close the
    // field.
    e.update()->click();
    QVERIFY(!e.list->isPersistentEditorOpen(a));
    QCOMPARE(e.editor.items(), (QStringList{"alpha", "b"}));

    // Without a current entry the button only toggles.
    e.list->setCurrentRow(-1);
    e.update()->click();
    QVERIFY(e.update()->isChecked());
    e.update()->click();
    QCOMPARE(e.editor.items(), (QStringList{"alpha", "b"}));
  }
};

// The macro supplies `main` with a QApplication. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(WListEditorTest)
#include "w_list_editor_test.moc"
