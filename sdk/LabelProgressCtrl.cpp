/*
 * Draws a horizontal or vertical progress bar with a caption that changes colour where the bar
 * covers it. Position and range feed Fraction, from which both the bar's length and the percentage
 * in the text are worked out. In marquee mode a timer moves the position back and forth, and
 * paintEvent draws a block that trails behind it instead of a bar filled from the start.
 */
#include "sdk/LabelProgressCtrl.h"

#include <QPainter>
#include <QTimerEvent>

namespace vellix {
namespace {
// The marquee direction is one value shared by every bar of the library.
int g_marqueeDirection = 1;
}  // namespace

CLabelProgressCtrl::CLabelProgressCtrl(QWidget* parent) : QWidget(parent) { setMinimumHeight(18); }

// The position is not adjusted here; the next SetPos brings it into the new range.
std::pair<int, int> CLabelProgressCtrl::SetRange(int lower, int upper) {
  auto old = std::pair{lower_, upper_};
  lower_ = lower;
  upper_ = upper;
  Repaint();
  return old;
}

int CLabelProgressCtrl::SetPos(int position) {
  const int old = position_;
  // A marquee may run past the upper end so that its whole block can leave the bar: with upper_
  // 100 and a block of 25 the top is 125.
  const int top = marquee_ ? upper_ * (marqueeBlock_ + 100) / 100 : upper_;
  position_ = std::max(lower_, std::min(position, top));
  Repaint();
  return old;
}

int CLabelProgressCtrl::SetStep(int step) { return std::exchange(step_, step); }

// Wraps around at both ends and carries the overshoot over: in 0 to 100, position 95 with step 10
// goes to 5, and position 5 with step -10 goes to 95. SetPos clamps whatever is still outside
// after that.
int CLabelProgressCtrl::StepIt() {
  int next = position_ + step_;
  if (next < lower_) next = upper_ - (lower_ - next);
  if (next > upper_) next = lower_ + (next - upper_);
  return SetPos(next);
}

QColor CLabelProgressCtrl::SetBarColor(QColor colour) { return ChangeShown(bar_, colour); }
QColor CLabelProgressCtrl::SetBkColor(QColor colour) { return ChangeShown(background_, colour); }
QColor CLabelProgressCtrl::SetTextColor(QColor colour) { return ChangeShown(text_, colour); }
QColor CLabelProgressCtrl::SetTextOnBarColor(QColor colour) { return ChangeShown(textOnBar_, colour); }
bool CLabelProgressCtrl::SetShowText(bool show) { return ChangeShown(showText_, show); }
int CLabelProgressCtrl::SetAlignment(int alignment) { return ChangeShown(alignment_, alignment); }
// Returns the new percentage, whereas SetPos and SetStep return the old value.
int CLabelProgressCtrl::SetMarqueeBlock(int percent) {
  marqueeBlock_ = percent;
  Repaint();
  return marqueeBlock_;
}

// The percentage is switched off whether the marquee starts or stops; SetShowText has to bring it
// back. The old timer is killed first, so a repeated call leaves no second one running.
void CLabelProgressCtrl::SetMarquee(bool on, int intervalMs) {
  Repaint();
  showText_ = false;
  if (marqueeTimer_) killTimer(std::exchange(marqueeTimer_, 0));
  marquee_ = on;
  if (on) marqueeTimer_ = startTimer(intervalMs);
}

void CLabelProgressCtrl::SetVertical(bool vertical) {
  vertical_ = vertical;
  Repaint();
}

void CLabelProgressCtrl::SetWindowText(const QString& text) {
  caption_ = text;
  Repaint();
}

// Adding 0.5 rounds to the nearest percent: 2 of 3 shows as 67%.
QString CLabelProgressCtrl::DrawnText() const {
  if (!showText_) return caption_;
  return QStringLiteral("%1 %2%").arg(caption_).arg(static_cast<int>(Fraction() * 100 + 0.5));
}

// An invalid colour means none was set; the palette is then asked at each call, so a changed
// palette shows at the next paint.
QColor CLabelProgressCtrl::BarColor() const { return bar_.isValid() ? bar_ : palette().color(QPalette::Highlight); }
QColor CLabelProgressCtrl::BkColor() const { return background_.isValid() ? background_ : palette().color(QPalette::Button); }
QColor CLabelProgressCtrl::TextColor() const { return text_.isValid() ? text_ : palette().color(QPalette::WindowText); }
QColor CLabelProgressCtrl::TextOnBarColor() const {
  return textOnBar_.isValid() ? textOnBar_ : palette().color(QPalette::Base);
}

// An empty or reversed range gives 0 instead of a division by zero. In a marquee the result can
// exceed 1, which paintEvent relies on.
double CLabelProgressCtrl::Fraction() const {
  return upper_ > lower_ ? double(position_ - lower_) / double(upper_ - lower_) : 0.0;
}

// repaint() draws at once rather than through the event loop, so progress shows even while the
// caller keeps the GUI thread busy.
void CLabelProgressCtrl::Repaint() {
  if (isVisible()) repaint();
}

void CLabelProgressCtrl::paintEvent(QPaintEvent*) {
  if (lower_ >= upper_) return;
  QPainter painter(this);
  QRect inside = rect();
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(inside.adjusted(0, 0, -1, -1));
  inside.adjust(1, 1, -1, -1);

  const double fraction = Fraction();
  const int length = vertical_ ? inside.height() : inside.width();
  int farEnd = static_cast<int>(length * fraction);
  // Taken from the unclamped far end, or the block could never slide out. With length 200, range 0
  // to 100 and a block of 25, position 50 gives 50 to 100; position 125 gives 200 to 250, which is
  // cut to nothing.
  int nearEnd = marquee_ ? farEnd - (length * marqueeBlock_ + 50) / 100 : 0;
  nearEnd = std::max(0, nearEnd);
  farEnd = std::min(length, farEnd);
  // Parts along the bar's axis: before the bar, the bar, after it.
  auto part = [&](int from, int to) {
    if (to <= from) return QRect();
    // A vertical bar grows upwards from the bottom; the + 1 is needed because QRect::bottom() is
    // the last row inside.
    return vertical_ ? QRect(inside.left(), inside.bottom() + 1 - to, inside.width(), to - from)
                     : QRect(inside.left() + from, inside.top(), to - from, inside.height());
  };
  const QRect before = part(0, nearEnd), barPart = part(nearEnd, farEnd), after = part(farEnd, length);
  painter.fillRect(before, BkColor());
  painter.fillRect(barPart, BarColor());
  painter.fillRect(after, BkColor());

  const QString text = DrawnText();
  if (text.isEmpty()) return;
  const QFontMetrics metrics(font());
  const int width = metrics.horizontalAdvance(text);
  painter.save();
  if (vertical_) {
    // The rotated text runs upwards from y, so kLeft starts at the bottom and kRight starts a text
    // width below the top.
    int y = alignment_ == kLeft ? inside.bottom() - 3 : alignment_ == kRight ? inside.top() + width + 2
                                                                             : inside.center().y() + width / 2;
    painter.translate(inside.center().x() + metrics.ascent() / 2 - metrics.descent() / 2, y);
    painter.rotate(-90);
  } else {
    int x = alignment_ == kLeft ? inside.left() + 2 : alignment_ == kRight ? inside.right() - width - 3
                                                                           : inside.center().x() - width / 2;
    painter.translate(x, inside.center().y() + (metrics.ascent() - metrics.descent()) / 2);
  }
  // Kept for the passes below, where each clip must be set in unrotated widget coordinates before
  // this transform is applied.
  const QTransform toText = painter.transform();
  painter.restore();
  // The full text is drawn once per part, clipped to it, so a letter crossing the bar's edge gets
  // both colours.
  for (const auto& [area, colour] : {std::pair{before, TextColor()}, std::pair{barPart, TextOnBarColor()},
                                     std::pair{after, TextColor()}}) {
    if (area.isEmpty()) continue;
    painter.save();
    painter.setClipRect(area & inside);
    painter.setTransform(toText);
    painter.setPen(colour);
    painter.drawText(0, 0, text);
    painter.restore();
  }
}

void CLabelProgressCtrl::timerEvent(QTimerEvent* event) {
  if (event->timerId() != marqueeTimer_) return QWidget::timerEvent(event);
  // Must equal the top used in SetPos: a higher limit would never be reached, and the block would
  // stay at the far end.
  const int limit = upper_ * (marqueeBlock_ + 100) / 100;
  if (position_ >= limit) g_marqueeDirection = -1;
  if (position_ <= lower_) g_marqueeDirection = 1;
  SetPos(position_ + g_marqueeDirection);
}

}  // namespace vellix
