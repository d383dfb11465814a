#ifndef VELTO_STUDIO_PLATFORM_WAITING_SPINNER_WIDGET_HPP
#define VELTO_STUDIO_PLATFORM_WAITING_SPINNER_WIDGET_HPP

#include <QColor>
#include <QWidget>

class QTimer;

/// A busy indicator: a ring of lines, one of them bright, the ones behind it
/// fading, turning while something runs. It lies over its parent widget,
/// optionally centred on it, and can keep the parent disabled while it turns.
class WaitingSpinnerWidget : public QWidget {
  Q_OBJECT

 public:
  explicit WaitingSpinnerWidget(QWidget* parent = nullptr, bool centerOnParent = true,
                                bool disableParentWhenSpinning = true);

  /// Shows the spinner and turns it; disables the parent when asked to.
  void start();
  /// Hides the spinner; enables the parent again when `start` disabled it.
  void stop();
  bool isSpinning() const { return mSpinning; }

  void setColor(const QColor& color);
  /// Rounding of the line ends, in per cent of the line width (0 square, 100 round).
  void setRoundness(qreal roundness);
  /// Opacity of the faintest line, in per cent.
  void setMinimumTrailOpacity(qreal minimumTrailOpacity);
  /// Share of the lines over which the trail fades, in per cent.
  void setTrailFadePercentage(qreal trail);
  void setRevolutionsPerSecond(qreal revolutionsPerSecond);
  void setNumberOfLines(int lines);
  void setLineLength(int length);
  void setLineWidth(int width);
  void setInnerRadius(int radius);

  QColor color() const { return mColor; }
  qreal roundness() const { return mRoundness; }
  qreal minimumTrailOpacity() const { return mMinimumTrailOpacity; }
  qreal trailFadePercentage() const { return mTrailFadePercentage; }
  qreal revolutionsPerSecond() const { return mRevolutionsPerSecond; }
  int numberOfLines() const { return mNumberOfLines; }
  int lineLength() const { return mLineLength; }
  int lineWidth() const { return mLineWidth; }
  int innerRadius() const { return mInnerRadius; }
  /// The line drawn brightest, 0 to numberOfLines() - 1; it moves on each step.
  int currentLine() const { return mCurrentLine; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void rotate();
  void updateSize();
  void updateTimer();
  void updatePosition();
  QColor lineColor(int distance) const;

  QColor mColor = Qt::black;
  qreal mRoundness = 100.0;
  qreal mMinimumTrailOpacity = 10.0;
  qreal mTrailFadePercentage = 75.0;
  qreal mRevolutionsPerSecond = 1.0;
  int mNumberOfLines = 12;
  int mLineLength = 8;
  int mLineWidth = 3;
  int mInnerRadius = 8;

  QTimer* mTimer;
  bool mCenterOnParent;
  bool mDisableParentWhenSpinning;
  bool mSpinning = false;
  int mCurrentLine = 0;
};

#endif
