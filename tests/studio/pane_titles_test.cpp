// The titles of the output and plot panes are drawn readable, dark text on
// their light grey, in the dark palette as in the light one.
#include <QHash>
#include <QLabel>
#include <QTest>

#include "document/workspace.hpp"
#include "settings/c_settings.hpp"
#include "settings_fixture.hpp"
#include "support/screenshot.hpp"
#include "ui_workspace.h"

namespace {

/// Relative luminance of sRGB `c`, as the contrast ratio of readable text uses it.
double luminance(QColor c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(QColor a, QColor b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// The highest contrast of any pixel of `image` against its most frequent
/// colour, the background: the text's, when the label shows text.
double textContrast(const QImage& image) {
  QHash<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  QRgb background = 0;
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) most = it.value(), background = it.key();
  double best = 1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    best = std::max(best, contrast(QColor(it.key()), QColor(background)));
  return best;
}

}  // namespace

class PaneTitlesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY2(settings_fixture::storeIsPrivate(), settings_fixture::kPrivateStoreNeeded); }

  void titlesAreReadableInEachPalette_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
  }
  void titlesAreReadableInEachPalette() {
    QFETCH(bool, dark);
    testing_support::useStyle(dark);
    Workspace window;
    window.ui->dockOut->show();
    window.ui->dockGraph->show();
    window.ui->lblGraphTitle->setText(QStringLiteral("Plot : 1 of 10"));
    for (QLabel* title : {window.ui->lblOutTitle, window.ui->lblGraphTitle}) {
      title->resize(240, 22);
      // 4.5 is the least contrast of ordinary text that reads easily; the
      // light text of the dark palette on this grey reaches about 1.3.
      // Inside the frame, whose line is drawn from the grey.
      const QImage inside = title->grab().toImage().copy(title->rect().adjusted(3, 3, -3, -3));
      const double ratio = textContrast(inside);
      QVERIFY2(ratio >= 4.5, qPrintable(title->objectName() + ": " + QString::number(ratio)));
    }
  }
};

QTEST_MAIN(PaneTitlesTest)
#include "pane_titles_test.moc"
