// On a real X server: a form in the dark and in the light style with a turning
// spinner, as screenshots in build/screenshots; a blank window is refused.
#include <QApplication>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QTest>

#include "platform/dark_style.hpp"
#include "platform/waiting_spinner_widget.hpp"
#include "support/hang_limit.hpp"
#include "support/sample_form.hpp"
#include "support/screenshot.hpp"

namespace {

/// Mean lightness of the pixels, 0 to 1.
double meanLightness(const QImage& image) {
  // Adds up one lightness for each pixel and divides by their number: an image half black and half
  // white gives 0.5.
  double sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) sum += QColor(image.pixel(x, y)).lightnessF();
  // Widening the width first keeps the product from overflowing an int. The image needs at least
  // one pixel, as 0/0 is not a number.
  return sum / (double(image.width()) * image.height());
}

}  // namespace

class StylesXvfbTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The row names also serve as the names of the saved screenshots, so they must stay valid file
  // names.
  void aFormWithATurningSpinnerInEachStyle_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("sample-form-dark") << true;
    QTest::newRow("sample-form-light") << false;
  }

  void aFormWithATurningSpinnerInEachStyle() {
    QFETCH(bool, dark);
    if (dark) {
      // QApplication takes ownership of the style. It is set before the form is built, so the form
      // starts out with it.
      QApplication::setStyle(new DarkStyle);
    } else {
      QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
      // Puts back the style's own palette, so that no colours from the row before carry over.
      QApplication::setPalette(QApplication::style()->standardPalette());
    }
    testing_support::SampleForm form;
    auto* spinner = new WaitingSpinnerWidget(form.busyPane(), true, false);
    spinner->setNumberOfLines(12);
    spinner->setLineLength(10);
    spinner->setLineWidth(5);
    spinner->setInnerRadius(10);
    spinner->setRevolutionsPerSecond(2);
    // On a dark ground the spinner's lines are made white to stand out.
    if (form.palette().color(QPalette::Window).lightnessF() <= 0.5)
      spinner->setColor(QColor(QStringLiteral("white")));
    form.show();
    spinner->start();
    QTRY_VERIFY_WITH_TIMEOUT(spinner->currentLine() >= 2, testing_support::kHangMs);

    const QString name = QString::fromLatin1(QTest::currentDataTag());
    const QString fault = testing_support::screenshot(form, name);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // Reads the saved file back, so the check covers what was written and not only what was on the
    // screen.
    const QImage image(testing_support::screenshotFolder() + QLatin1Char('/') + name + ".png");
    QCOMPARE(meanLightness(image) <= 0.5, dark);
    spinner->stop();
  }

  // The counter-check for the screenshots: a window of a single colour must come back with a
  // fault.
  void aWindowOfOneFlatColourIsBlank() {
    QWidget flat;
    flat.setAutoFillBackground(true);
    flat.setPalette(QPalette(QColor(40, 40, 40)));
    flat.resize(200, 100);
    flat.show();
    const QString fault = testing_support::screenshot(flat, QStringLiteral("blank"));
    QVERIFY(fault.contains(QStringLiteral("blank image")));
  }
};

QTEST_MAIN(StylesXvfbTest)
#include "styles_xvfb_test.moc"
