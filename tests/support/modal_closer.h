#pragma once
// Ends every modal dialog of one type as soon as it shows, and counts them: for tests that run a road
// which may ask the user something they do not answer.
#include <QApplication>
#include <QTimer>

namespace vztest {

template <typename Dialog>
class ModalCloser {
 public:
  explicit ModalCloser(int result, int everyMs = 10) {
    QObject::connect(&timer_, &QTimer::timeout, [this, result] {
      if (auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget())) {
        ++shown_;
        dialog->EndDialog(result);
      }
    });
    timer_.start(everyMs);
  }
  int Shown() const { return shown_; }
  void Stop() { timer_.stop(); }

 private:
  QTimer timer_;
  int shown_ = 0;
};

}  // namespace vztest
