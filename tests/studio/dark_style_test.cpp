// The dark style draws windows dark, from its own resource bundle.
#include <QApplication>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QTest>

#include "platform/dark_style.hpp"

// The single test switches the application-wide style twice, first to plain Fusion as a light
// reference and then to DarkStyle, and reads the palettes of widgets made under each.
class DarkStyleTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    // A palette line the style cannot read is a fault of the bundle.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("Dark style")));
  }

  void aWindowUnderTheDarkStyleIsDark() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QWidget light;
    // The reference must be light, or a dark window further down would say nothing about
    // DarkStyle.
    QVERIFY(light.palette().color(QPalette::Window).lightnessF() > 0.5);

    // QApplication takes ownership of the style and deletes the Fusion one set before.
    QApplication::setStyle(new DarkStyle);
    auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
    QVERIFY(proxy);
    QCOMPARE(proxy->baseStyle()->name(), QStringLiteral("fusion"));
    QWidget window;
    window.show();
    const QPalette palette = window.palette();
    QVERIFY(palette.color(QPalette::Window).lightnessF() <= 0.5);
    QVERIFY(palette.color(QPalette::Base).lightnessF() <= 0.5);
    QVERIFY(palette.color(QPalette::WindowText).lightnessF() > 0.5);
    // On a dark ground fainter text is the darker one, so disabled text must have the lower
    // lightness.
    QVERIFY(palette.color(QPalette::Disabled, QPalette::Text).lightnessF() <
            palette.color(QPalette::Active, QPalette::Text).lightnessF());
  }
};

QTEST_MAIN(DarkStyleTest)
#include "dark_style_test.moc"
