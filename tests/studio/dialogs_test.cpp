// The dialog seam: a script records each request and gives its answers; the
// platform's message box reports which button was pressed.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/dialogs.hpp"

namespace {

/// Presses the button with `text` of the next modal message box.
void pressLater(const QString& text) {
  // Asking blocks in the box's own event loop, so the press is queued first and runs from inside
  // that loop. The text is captured by value because this function has returned by then.
  QTimer::singleShot(0, [text] {
    // If something other than a message box is modal, or nothing is, no button is pressed.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    // Button texts may carry a mnemonic mark, so "&OK" has to match "OK"; the mark is removed from
    // a copy of the text, not from the button.
    for (QAbstractButton* button : box->buttons())
      if (button->text().remove(QLatin1Char('&')) == text) button->click();
  });
}

}  // namespace

// The first two tests put a dialogs::Script in place, which catches what dialogs::ask is given
// while it lives, so no window opens. The last test has no script and therefore reaches a real
// QMessageBox, which pressLater answers.
class DialogsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void aScriptRecordsEveryRequestAndAnswersInTurn() {
    QWidget window;
    dialogs::Script script;
    // Answers are used up in the order of the requests: Cancel for the message, the path for the
    // file to open, 7 for the number. The fourth request finds none left.
    script.answers = {dialogs::Answer::pressed(QMessageBox::Cancel),
                      dialogs::Answer::chosen(QStringLiteral("/tmp/a.imp")),
                      dialogs::Answer::entered(7)};

    auto box = dialogs::Request::message(
        &window, QMessageBox::Warning, QStringLiteral("Warning!"), QStringLiteral("Continue?"),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, Qt::Sheet);
    QCOMPARE(dialogs::ask(box).button, QMessageBox::Cancel);
    QCOMPARE(dialogs::ask(dialogs::Request::openFile(nullptr, QStringLiteral("Open"),
                                                     QStringLiteral("/tmp"), QStringLiteral("*")))
                 .path,
             QStringLiteral("/tmp/a.imp"));
    const auto number = dialogs::ask(dialogs::Request::integer(
        &window, QStringLiteral("Go to..."), QStringLiteral("Page"), 1, 1, 9, 1, Qt::Sheet));
    QVERIFY(number.accepted);
    QCOMPARE(number.value, 7);
    // Unscripted requests are cancelled.
    const auto save = dialogs::ask(
        dialogs::Request::saveFile(&window, QStringLiteral("Save Plot"), QStringLiteral("/tmp/p.pdf"),
                                   QStringLiteral("Images ( *.pdf)")));
    QVERIFY(save.path.isEmpty());

    // Three answers but four requests: the one without an answer is recorded too.
    QCOMPARE(script.requests.size(), 4);
    // This refers into the script's own list, so no further request should be asked while it is in
    // use.
    const dialogs::Request& first = script.requests[0];
    QCOMPARE(first.kind, dialogs::Request::Kind::Message);
    QCOMPARE(first.parent, &window);
    QCOMPARE(first.icon, QMessageBox::Warning);
    QCOMPARE(first.title, QStringLiteral("Warning!"));
    QCOMPARE(first.text, QStringLiteral("Continue?"));
    QCOMPARE(first.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(first.defaultButton, QMessageBox::Ok);
    QCOMPARE(first.flags, Qt::Sheet);
    QCOMPARE(script.requests[1].kind, dialogs::Request::Kind::OpenFile);
    QCOMPARE(script.requests[2].text, QStringLiteral("Page"));
    // The range given above is 1 to 9; the answer 7 lies inside it.
    QCOMPARE(script.requests[2].maximum, 9);
    QCOMPARE(script.requests[3].kind, dialogs::Request::Kind::SaveFile);
    QCOMPARE(script.requests[3].path, QStringLiteral("/tmp/p.pdf"));
  }

  void aScriptHandsBackToTheDialogsBeforeIt() {
    dialogs::Script outer;
    {
      // The inner script takes over from the outer one until the end of this block, where its
      // destructor puts the outer one back.
      dialogs::Script inner;
      dialogs::ask(dialogs::Request::message(nullptr, QMessageBox::NoIcon, {}, QStringLiteral("in")));
      QCOMPARE(inner.requests.size(), 1);
    }
    dialogs::ask(dialogs::Request::message(nullptr, QMessageBox::NoIcon, {}, QStringLiteral("out")));
    // A size of 1 proves both halves: "out" arrived here, and "in" did not.
    QCOMPARE(outer.requests.size(), 1);
    QCOMPARE(outer.requests[0].text, QStringLiteral("out"));
  }

  void thePlatformMessageBoxTellsWhichButtonWasPressed_data() {
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("extra");
    // A press is reported in one of two ways. A standard button gives its own value and the extra
    // index -1; an extra button gives NoButton and its index in extraButtons, here 0.
    QTest::newRow("standard") << QStringLiteral("OK") << int(QMessageBox::Ok) << -1;
    QTest::newRow("extra") << QStringLiteral("Open URL") << int(QMessageBox::NoButton) << 0;
  }

  void thePlatformMessageBoxTellsWhichButtonWasPressed() {
    QFETCH(QString, press);
    QFETCH(int, button);
    QFETCH(int, extra);
    auto request = dialogs::Request::message(nullptr, QMessageBox::NoIcon, QStringLiteral("Error!"),
                                             QStringLiteral("Unable to connect."));
    request.extraButtons = {{QStringLiteral("Open URL"), QMessageBox::ActionRole}};
    // This must come before the request, which does not return until a button has closed the box.
    pressLater(press);
    const dialogs::Answer answer = dialogs::ask(request);
    QCOMPARE(int(answer.button), button);
    QCOMPARE(answer.extraButton, extra);
  }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
