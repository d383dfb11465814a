// The find bar on a text edit: search as you type, the find and replace
// buttons with their shortcuts, and closing through the owner's action.
#include "editor/w_text_finder.hpp"
#include "support/hang_limit.hpp"

#include <QAction>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The matches of "beta" in any case lie at 6 to 10, 11 to 15 and 22 to 26, and "gamma" at 16 to
// 21. The expected spans below are counted from these.
const QString kText = QStringLiteral("Alpha beta\nBETA gamma\nbeta");

/// A bar above its target in one window, as a document window holds them.
struct Window {
  QWidget window;
  QTextEdit* edit = new QTextEdit;
  WTextFinder* bar = new WTextFinder;

  // Adding the widgets to the installed layout makes them children of `window`, which then deletes
  // them. The bar has no target until `mTextEdit` is set.
  Window() {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(bar);
    layout->addWidget(edit);
    bar->mTextEdit = edit;
    edit->setPlainText(kText);
  }
  template <class T>
  T* child(const char* name) const {
    return bar->findChild<T*>(QString::fromLatin1(name));
  }
  QLineEdit* findField() const { return child<QLineEdit>("leFind"); }
  QLineEdit* replaceField() const { return child<QLineEdit>("leReplace"); }
  // `anchor` may lie behind `position` for a backward selection; `selection` reports the smaller
  // position first either way.
  void select(int anchor, int position) const {
    QTextCursor c(edit->document());
    c.setPosition(anchor);
    c.setPosition(position, QTextCursor::KeepAnchor);
    edit->setTextCursor(c);
  }
  /// Selection start and end.
  QPair<int, int> selection() const {
    const QTextCursor c = edit->textCursor();
    return {c.selectionStart(), c.selectionEnd()};
  }
};

using Span = QPair<int, int>;

}  // namespace

class WTextFinderTest : public QObject {
  Q_OBJECT

 private slots:
  void typingSearchesFromTheStart_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Span>("selected");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("first match, any case")
        << "BETA" << Span(6, 10) << QStringList{"B", "BE", "BET", "BETA"};
    // The first three letters each find a match and are reported. "betz" finds none, so nothing is
    // emitted and the selection collapses to the start of the text.
    QTest::newRow("no match stays at the start")
        << "betz" << Span(0, 0) << QStringList{"b", "be", "bet"};
  }
  void typingSearchesFromTheStart() {
    QFETCH(QString, typed);
    // The alias matters here: the comma in `QPair<int, int>` would split the macro's arguments.
    QFETCH(Span, selected);
    QFETCH(QStringList, found);
    Window w;
    // The last match is selected beforehand, so a search going on from the cursor could not end at
    // 6 to 10.
    w.select(22, 26);
    QSignalSpy spy(w.bar, &WTextFinder::did_find);
    QTest::keyClicks(w.findField(), typed);
    QCOMPARE(w.selection(), selected);
    QStringList emitted;
    for (const QList<QVariant>& args : spy) emitted << args.first().toString();
    QCOMPARE(emitted, found);
  }

  void findNextStopsAtTheLastMatch() {
    Window w;
    // Setting the text from code does not search yet: the first `findNext` still lands on the
    // first match.
    w.findField()->setText("beta");
    QSignalSpy next(w.bar, &WTextFinder::did_findNext);
    QSignalSpy prev(w.bar, &WTextFinder::did_findPrev);
    QVERIFY(w.bar->findNext());
    QCOMPARE(w.selection(), Span(6, 10));
    QVERIFY(w.bar->findNext());
    QVERIFY(w.bar->findNext());
    QCOMPARE(w.selection(), Span(22, 26));
    // The search does not wrap around. A failed one keeps the selection and emits nothing, hence
    // three signals for four calls.
    QVERIFY(!w.bar->findNext());
    QCOMPARE(w.selection(), Span(22, 26));
    QCOMPARE(next.count(), 3);
    QVERIFY(w.bar->findPrev());
    QCOMPARE(w.selection(), Span(11, 15));
    QCOMPARE(prev.count(), 1);
    // With an empty search text the call fails and the selection stays put.
    w.findField()->clear();
    QVERIFY(!w.bar->findNext());
    QCOMPARE(w.selection(), Span(11, 15));
  }

  void replaceAndSearch_data() {
    QTest::addColumn<Span>("before");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Span>("selected");
    // Whatever is selected gets replaced, match or not. "gamma" shrinks to "X" by four characters,
    // which moves the last match from 22 to 18.
    QTest::newRow("selection not a match, next")
        << Span(16, 21) << true << "Alpha beta\nBETA X\nbeta" << Span(18, 22);
    QTest::newRow("match, previous")
        << Span(11, 15) << false << "Alpha beta\nX gamma\nbeta" << Span(6, 10);
    // The cursor stands inside "BETA", so the search forward from 12 skips that word and reaches
    // 22.
    QTest::newRow("no selection only searches") << Span(12, 12) << true << kText << Span(22, 26);
  }
  void replaceAndSearch() {
    QFETCH(Span, before);
    QFETCH(bool, forward);
    QFETCH(QString, text);
    QFETCH(Span, selected);
    Window w;
    w.findField()->setText("beta");
    w.replaceField()->setText("X");
    w.select(before.first, before.second);
    w.child<QToolButton>(forward ? "tbReplaceNext" : "tbReplacePrev")->click();
    QCOMPARE(w.edit->toPlainText(), text);
    QCOMPARE(w.selection(), selected);
  }

  void shortcutsActWhileTheBarIsShown() {
    Window w;
    w.window.show();
    w.window.activateWindow();
    // Shortcuts reach only an active window, and so does the keyboard focus checked next.
    QVERIFY(QTest::qWaitForWindowActive(&w.window, testing_support::kHangMs));
    QCOMPARE(QApplication::focusWidget(), w.findField());
    QTest::keyClicks(w.findField(), "beta");
    w.replaceField()->setText("X");
    // A button's shortcut clicks it a moment later.
    QTest::keyClick(&w.window, Qt::Key_G, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(w.edit->toPlainText(), QString("Alpha X\nBETA gamma\nbeta"),
                              testing_support::kHangMs);
    // Typing had selected 6 to 10. Replacing it with "X" takes out three characters, so "BETA" now
    // starts at 8 and the last match at 19.
    QCOMPARE(w.selection(), Span(8, 12));
    QTest::keyClick(&w.window, Qt::Key_F3);
    QTRY_COMPARE_WITH_TIMEOUT(w.selection(), Span(19, 23), testing_support::kHangMs);

    w.bar->hide();
    QTest::keyClick(&w.window, Qt::Key_G, Qt::ControlModifier);
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives a
    // delayed click time to show up.
    QTest::qWait(300);
    QCOMPARE(w.edit->toPlainText(), QString("Alpha X\nBETA gamma\nbeta"));
  }

  void closeUnchecksTheOwnersAction() {
    Window w;
    QAction find;
    find.setCheckable(true);
    // Closing goes round through the action: the button emits `do_close`, its argument unchecks
    // the action, and `toggled` then hides the bar. Action and bar thus cannot disagree.
    connect(&find, &QAction::toggled, w.bar, &QWidget::setVisible);
    connect(w.bar, SIGNAL(do_close(bool)), &find, SLOT(setChecked(bool)));
    w.window.show();
    find.setChecked(true);
    QVERIFY(w.bar->isVisible());
    w.child<QToolButton>("toolButton")->click();
    QVERIFY(!find.isChecked());
    QVERIFY(!w.bar->isVisible());
  }

  // `mTextEdit` is left unset here, and each call has to report failure without emitting
  // `did_find`.
  void nothingHappensWithoutATarget() {
    WTextFinder bar;
    QSignalSpy spy(&bar, &WTextFinder::did_find);
    QVERIFY(!bar.find("x"));
    QVERIFY(!bar.findNext());
    QVERIFY(!bar.replace());
    QCOMPARE(spy.count(), 0);
  }
};

QTEST_MAIN(WTextFinderTest)
#include "w_text_finder_test.moc"
