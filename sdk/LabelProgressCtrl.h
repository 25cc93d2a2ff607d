#pragma once
// A progress bar that keeps its own range and position and draws its caption followed by the
// percentage over the bar. Where the bar runs under the text, the covered letters take the
// text-on-bar colour. A marquee mode moves a block back and forth.
#include <QColor>
#include <QWidget>
#include <utility>

namespace vellix {

class CLabelProgressCtrl : public QWidget {
 public:
  enum Alignment { kLeft = 0, kCentre = 1, kRight = 2 };  // vertical bars: bottom, centre, top

  explicit CLabelProgressCtrl(QWidget* parent = nullptr);

  // Each returns the old value.
  std::pair<int, int> SetRange(int lower, int upper);
  std::pair<int, int> GetRange() const { return {lower_, upper_}; }
  int SetPos(int position);
  int OffsetPos(int delta) { return SetPos(position_ + delta); }
  int GetPos() const { return position_; }
  int SetStep(int step);
  // Advances by the step, wrapping around the range.
  int StepIt();
  // An invalid colour means the default of the palette.
  QColor SetBarColor(QColor colour);
  QColor SetBkColor(QColor colour);
  QColor SetTextColor(QColor colour);
  QColor SetTextOnBarColor(QColor colour);
  bool SetShowText(bool show);
  int SetAlignment(int alignment);
  int SetMarqueeBlock(int percent);
  void SetMarquee(bool on, int intervalMs);
  void SetVertical(bool vertical);
  // The caption; the drawn text adds the percentage when show text is on.
  void SetWindowText(const QString& text);
  QString DrawnText() const;

  QColor BarColor() const;
  QColor BkColor() const;
  QColor TextColor() const;
  QColor TextOnBarColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  double Fraction() const;
  void Repaint();
  // Stores a new look and paints it at once; returns the old one.
  template <typename T>
  T ChangeShown(T& field, T value) {
    T old = std::exchange(field, value);
    Repaint();
    return old;
  }

  bool showText_ = true;
  QColor bar_, background_, text_, textOnBar_;  // invalid = default
  int alignment_ = kCentre;
  int position_ = 0;
  int step_ = 10;
  int lower_ = 0;
  int upper_ = 100;
  int marqueeBlock_ = 20;
  bool marquee_ = false;
  bool vertical_ = false;
  int marqueeTimer_ = 0;
  QString caption_;
};

}  // namespace vellix
