/*
 * Draws a ring of bars and turns it by moving the index of the brightest one on each timer tick;
 * the bars themselves stay in place. The setters for geometry resize and recentre the widget,
 * those for speed and line count set the timer interval anew, and the others only repaint. `start`
 * and `stop` switch visibility, the timer and, if asked for, the parent's enabled state together.
 */
#include "platform/waiting_spinner_widget.hpp"

#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

WaitingSpinnerWidget::WaitingSpinnerWidget(QWidget* parent, bool centerOnParent,
                                           bool disableParentWhenSpinning)
    : QWidget(parent),
      mTimer(new QTimer(this)),
      mCenterOnParent(centerOnParent),
      mDisableParentWhenSpinning(disableParentWhenSpinning) {
  connect(mTimer, &QTimer::timeout, this, &WaitingSpinnerWidget::rotate);
  // A busy indicator lies over the parent's content without taking its clicks.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  updateSize();
  updateTimer();
  hide();
  if (parent && mCenterOnParent) parent->installEventFilter(this);
}

void WaitingSpinnerWidget::start() {
  updatePosition();
  mSpinning = true;
  show();
  raise();
  if (parentWidget() && mDisableParentWhenSpinning) parentWidget()->setEnabled(false);
  // A second start while the ring turns leaves the current line alone, so the motion does not
  // jump.
  if (!mTimer->isActive()) {
    mTimer->start();
    mCurrentLine = 0;
  }
}

void WaitingSpinnerWidget::stop() {
  mSpinning = false;
  hide();
  if (parentWidget() && mDisableParentWhenSpinning) parentWidget()->setEnabled(true);
  mTimer->stop();
  mCurrentLine = 0;
}

void WaitingSpinnerWidget::setColor(const QColor& color) {
  mColor = color;
  update();
}

void WaitingSpinnerWidget::setRoundness(qreal roundness) {
  mRoundness = std::clamp(roundness, 0.0, 100.0);
  update();
}

void WaitingSpinnerWidget::setMinimumTrailOpacity(qreal minimumTrailOpacity) {
  mMinimumTrailOpacity = std::clamp(minimumTrailOpacity, 0.0, 100.0);
  update();
}

void WaitingSpinnerWidget::setTrailFadePercentage(qreal trail) {
  mTrailFadePercentage = std::clamp(trail, 0.0, 100.0);
  update();
}

void WaitingSpinnerWidget::setRevolutionsPerSecond(qreal revolutionsPerSecond) {
  // Zero and negative speeds are ignored, because `updateTimer` divides by this value.
  if (revolutionsPerSecond > 0) mRevolutionsPerSecond = revolutionsPerSecond;
  updateTimer();
}

void WaitingSpinnerWidget::setNumberOfLines(int lines) {
  mNumberOfLines = std::max(1, lines);
  // The old index could lie beyond a smaller line count.
  mCurrentLine = 0;
  updateTimer();
  update();
}

void WaitingSpinnerWidget::setLineLength(int length) {
  mLineLength = std::max(1, length);
  updateSize();
}

void WaitingSpinnerWidget::setLineWidth(int width) {
  mLineWidth = std::max(1, width);
  updateSize();
}

void WaitingSpinnerWidget::setInnerRadius(int radius) {
  mInnerRadius = std::max(0, radius);
  updateSize();
}

bool WaitingSpinnerWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) updatePosition();
  return QWidget::eventFilter(watched, event);
}

void WaitingSpinnerWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  // Half the line width makes a fully round end: width 3 gives a radius of 1.5 at 100 per cent.
  const qreal corner = mRoundness / 100.0 * mLineWidth / 2.0;
  for (int i = 0; i < mNumberOfLines; ++i) {
    painter.save();
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(360.0 * i / mNumberOfLines);
    painter.setBrush(lineColor((mCurrentLine - i + mNumberOfLines) % mNumberOfLines));
    painter.drawRoundedRect(QRectF(mInnerRadius, -mLineWidth / 2.0, mLineLength, mLineWidth),
                            corner, corner);
    painter.restore();
  }
}

void WaitingSpinnerWidget::rotate() {
  mCurrentLine = (mCurrentLine + 1) % mNumberOfLines;
  update();
}

void WaitingSpinnerWidget::updateSize() {
  // Room for the whole ring at any angle; the defaults give 2 * (8 + 8) + 3 = 35 pixels.
  const int side = 2 * (mInnerRadius + mLineLength) + mLineWidth;
  setFixedSize(side, side);
  updatePosition();
  update();
}

void WaitingSpinnerWidget::updateTimer() {
  // One step per line; a full turn takes 1 / revolutionsPerSecond seconds.
  const qreal interval = 1000.0 / (mNumberOfLines * mRevolutionsPerSecond);
  // The timer takes whole milliseconds, and the floor of 1 avoids a zero interval; 12 lines at one
  // turn per second give 83 ms.
  mTimer->setInterval(std::max(1, int(std::lround(interval))));
}

void WaitingSpinnerWidget::updatePosition() {
  if (parentWidget() && mCenterOnParent)
    move((parentWidget()->width() - width()) / 2, (parentWidget()->height() - height()) / 2);
}

QColor WaitingSpinnerWidget::lineColor(int distance) const {
  // The brightest line is drawn in full; the ones behind it fade linearly over
  // the trail down to the minimum opacity.
  const qreal minimum = mMinimumTrailOpacity / 100.0;
  // The defaults give a trail of 12 * 75 / 100 = 9 lines: distance 3 gets 1 - 3 / 9, about 0.67,
  // and distance 9 or more gets the minimum. Testing distance 0 first keeps the bright line full
  // even when the trail is 0.
  const qreal trail = mNumberOfLines * mTrailFadePercentage / 100.0;
  qreal alpha = minimum;
  if (distance == 0)
    alpha = 1.0;
  else if (distance < trail)
    alpha = std::max(minimum, 1.0 - distance / trail);
  QColor color = mColor;
  color.setAlphaF(float(alpha * mColor.alphaF()));
  return color;
}
