// The busy spinner: what start and stop do to the parent, where it lies, and
// that it turns.
#include <QTest>
#include <QTimer>

#include "platform/waiting_spinner_widget.hpp"
#include "support/hang_limit.hpp"

using testing_support::kHangMs;

class WaitingSpinnerWidgetTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void startDisablesTheParentOnlyWithItsFlag_data() {
    QTest::addColumn<bool>("disableParent");
    QTest::newRow("disabling") << true;
    QTest::newRow("not disabling") << false;
  }

  void startDisablesTheParentOnlyWithItsFlag() {
    QFETCH(bool, disableParent);
    QWidget parent;
    auto* spinner = new WaitingSpinnerWidget(&parent, true, disableParent);
    parent.show();
    QVERIFY(!spinner->isVisible());

    spinner->start();
    QVERIFY(spinner->isSpinning());
    QVERIFY(spinner->isVisible());
    QCOMPARE(parent.isEnabled(), !disableParent);

    spinner->stop();
    QVERIFY(!spinner->isSpinning());
    QVERIFY(!spinner->isVisible());
    QVERIFY(parent.isEnabled());
  }

  void aCentredSpinnerStaysInTheMiddleOfItsParent() {
    QWidget parent;
    parent.resize(300, 200);
    auto* centred = new WaitingSpinnerWidget(&parent, true, false);
    auto* corner = new WaitingSpinnerWidget(&parent, false, false);
    centred->setInnerRadius(10);
    centred->setLineLength(10);
    centred->setLineWidth(5);
    parent.show();
    centred->start();
    corner->start();
    QCOMPARE(centred->geometry().center(), parent.rect().center());
    QCOMPARE(corner->pos(), QPoint(0, 0));

    parent.resize(500, 400);
    QCOMPARE(centred->geometry().center(), parent.rect().center());
    // The spinner holds the whole ring: inner radius and line length on each side.
    QVERIFY(centred->width() >= 2 * (10 + 10));
  }

  // The speed is the step timer's interval; the steps themselves are waited
  // for, however late a loaded machine serves the timer.
  void itTurnsAtTheGivenSpeedWhileStarted() {
    QWidget parent;
    auto* spinner = new WaitingSpinnerWidget(&parent, true, false);
    spinner->setNumberOfLines(12);
    spinner->setRevolutionsPerSecond(2);  // 24 steps a second
    auto* steps = spinner->findChild<QTimer*>();
    QVERIFY(steps);
    QCOMPARE(steps->interval(), 42);  // 1000 ms / 24, rounded
    parent.show();
    spinner->start();
    QCOMPARE(spinner->currentLine(), 0);
    QVERIFY(steps->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(spinner->currentLine() >= 3, kHangMs);

    spinner->stop();
    QCOMPARE(spinner->currentLine(), 0);
    QVERIFY(!steps->isActive());
    QTest::qWait(200);
    QCOMPARE(spinner->currentLine(), 0);
  }
};

QTEST_MAIN(WaitingSpinnerWidgetTest)
#include "waiting_spinner_widget_test.moc"
