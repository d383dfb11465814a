// The column-name dialog: a check function's message and when it goes, OK
// and Return handing over the line, Cancel handing over nothing, and a field
// wide enough for the names it is given.
#include "import/d_title_editor.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "support/hang_limit.hpp"

namespace {

// A fresh Dialog per test opens the editor and waits until its window is exposed, so the
// isVisible() checks and key presses act on a shown window. Member initializers run in declaration
// order before the constructor body, so `dialog` has to stay the first member: the others search
// its children by object name.
struct Dialog {
  Dialog() {
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, testing_support::kHangMs));
  }
  DTitleEditor dialog;
  QLineEdit* line = dialog.findChild<QLineEdit*>("le_Title");
  QLabel* message = dialog.findChild<QLabel*>("lblMessage");
  QToolButton* okButton = dialog.findChild<QToolButton*>("tb_OK");
  QToolButton* cancelButton = dialog.findChild<QToolButton*>("tb_Cancel");
};

// Counts the words between blanks, with repeated blanks skipped: "id" gives 1, below 2, and so the
// message; "id y" gives 2 and so an empty string, which lets the line through.
QString needsTwoNames(const QString& text) {
  return text.split(' ', Qt::SkipEmptyParts).size() < 2 ? QString("Give two names") : QString();
}

}  // namespace

class DTitleEditorTest : public QObject {
  Q_OBJECT

 private slots:
  void checkMessageShowsUntilTyping() {
    Dialog d;
    d.dialog.setCheck(needsTwoNames);
    QSignalSpy ok(&d.dialog, &DTitleEditor::ok);
    QVERIFY(!d.message->isVisible());
    d.dialog.setText("id");
    // One name fails the check, so this click may show the message but must neither close the
    // dialog nor send ok.
    d.okButton->click();
    QVERIFY(d.message->isVisible());
    QCOMPARE(d.message->text(), QString("Give two names"));
    QCOMPARE(d.message->palette().color(d.message->foregroundRole()), QColor(255, 0, 0));
    QVERIFY(d.dialog.isVisible());
    QCOMPARE(ok.size(), 0);

    // The keys extend "id" to "id y". The message has to be gone before Return is pressed, so
    // hiding it does not wait for the next OK.
    QTest::keyClicks(d.line, " y");
    QVERIFY(!d.message->isVisible());
    QTest::keyClick(d.line, Qt::Key_Return);
    QCOMPARE(ok.size(), 1);
    QCOMPARE(ok[0][0].toString(), QString("id y"));
    QCOMPARE(d.dialog.result(), int(QDialog::Accepted));
    QVERIFY(!d.dialog.isVisible());
  }

  void okWithoutCheckHandsOverTheLine() {
    Dialog d;
    QSignalSpy ok(&d.dialog, &DTitleEditor::ok);
    d.dialog.setText("y1-y3");
    d.okButton->click();
    QCOMPARE(ok.size(), 1);
    QCOMPARE(ok[0][0].toString(), QString("y1-y3"));
    QCOMPARE(d.dialog.text(), QString("y1-y3"));
    QCOMPARE(d.dialog.result(), int(QDialog::Accepted));
  }

  void cancelHandsOverNothing() {
    Dialog d;
    d.dialog.setCheck(needsTwoNames);
    QSignalSpy ok(&d.dialog, &DTitleEditor::ok);
    QSignalSpy cancel(&d.dialog, &DTitleEditor::cancel);
    // The line is still empty, which splits into 0 names, so the message is up when Cancel is
    // pressed and Cancel has to clear it.
    d.okButton->click();
    QVERIFY(d.message->isVisible());
    d.cancelButton->click();
    QVERIFY(!d.message->isVisible());
    QVERIFY(!d.dialog.isVisible());
    QCOMPARE(d.dialog.result(), int(QDialog::Rejected));
    QCOMPARE(ok.size(), 0);
    QCOMPARE(cancel.size(), 0);
  }

  void fieldIsWideEnoughForItsText() {
    Dialog d;
    const QString names = "school student math reading science female ses";
    d.dialog.setText(names);
    const int wide = d.line->minimumWidth();
    // The text's own advance is not enough: the comparison is strict because the field also needs
    // room around the text.
    QVERIFY(wide > d.line->fontMetrics().horizontalAdvance(names));
    d.dialog.setText("y");
    // The minimum follows the text down as well as up, so a short name after a long one narrows
    // the field again.
    QVERIFY(d.line->minimumWidth() < wide);
    QVERIFY(d.dialog.minimumSizeHint().width() >= d.line->minimumWidth());
  }
};

QTEST_MAIN(DTitleEditorTest)
#include "d_title_editor_test.moc"
