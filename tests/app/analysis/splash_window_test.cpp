// The start-up window on the offscreen screen: what it shows (the picture alone, or the picture with
// the status line in its band), where it sits, what repaints it and that a close request leaves it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QImage>
#include <QScreen>

#include <cstdlib>
#include <string>

#include "app/prod/win32/running/workbench/InitSplashScreenWnd.h"
#include "tests/support/qt_app.h"

namespace {

QImage Shot(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

QImage Picture() {
  QPixmap p;
  EXPECT_TRUE(LoadBitmapResource(IDB_INIT_SPLASH, p));
  return p.toImage().convertToFormat(QImage::Format_RGB32);
}

// The band the status line may use: 64 pixels high ending 12 above the bottom, 16 in from each side.
QRect Band(const QSize& size) { return QRect(16, size.height() - 76, size.width() - 32, 64); }

// Pixels that differ from the picture, inside and outside the band.
struct Changes {
  int inside = 0;
  int outside = 0;
};
Changes Compare(const QImage& shot, const QImage& picture) {
  Changes c;
  const QRect band = Band(picture.size());
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (shot.pixel(x, y) != picture.pixel(x, y)) ++(band.contains(x, y) ? c.inside : c.outside);
  return c;
}

class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST(SplashWindow, ShowsThePictureCentredOnTopWithoutFrame) {
  auto app = vztest::MakeTestApplication();
  CInitSplashScreenWnd none;
  EXPECT_FALSE(none.Create(nullptr, 999));  // no such bitmap
  EXPECT_FALSE(none.isVisible());

  CInitSplashScreenWnd w(nullptr, IDB_INIT_SPLASH);
  ASSERT_TRUE(w.isVisible());
  EXPECT_EQ(w.GetStatusText(), u"Initializing ...");
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(w.windowType(), Qt::SplashScreen);
  EXPECT_EQ(w.objectName(), "InitSplashScreenWnd");
  const QImage picture = Picture();
  EXPECT_EQ(w.size(), picture.size());
  EXPECT_EQ(w.GetBitmapSize(), picture.size());
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(std::abs(w.geometry().center().x() - work.center().x()), 1);
  EXPECT_LE(std::abs(w.geometry().center().y() - work.center().y()), 1);

  // Without text the window is the picture, pixel for pixel.
  w.SetStatusText(nullptr);
  EXPECT_EQ(w.GetStatusText(), u"");
  EXPECT_EQ(Shot(w), picture);

  EXPECT_TRUE(w.DestroyWindow());
  EXPECT_FALSE(w.isVisible());
}

TEST(SplashWindow, PositionCountsFromTheWorkAreaAndMayBeNegative) {
  struct Case {
    QRect work;
    QSize size;
    QPoint want;
  };
  const Case cases[] = {
      {QRect(0, 0, 800, 600), QSize(420, 260), QPoint(190, 170)},
      {QRect(1920, 40, 1280, 984), QSize(420, 260), QPoint(1920 + 430, 40 + 362)},  // a second screen, a top bar
      {QRect(0, 0, 801, 601), QSize(420, 260), QPoint(190, 170)},                   // halves truncate
      {QRect(0, 0, 800, 600), QSize(1001, 703), QPoint(-100, -51)},                 // toward zero
  };
  for (const Case& c : cases) EXPECT_EQ(SplashPosition(c.work, c.size), c.want) << c.want.x() << "," << c.want.y();
}

TEST(SplashWindow, StatusLineStaysInItsBandAndEndsInAnEllipsis) {
  auto app = vztest::MakeTestApplication();
  CInitSplashScreenWnd w(nullptr, IDB_INIT_SPLASH);
  ASSERT_TRUE(w.isVisible());
  const QImage picture = Picture();

  w.SetStatusText(u"Loading tracks");
  Changes c = Compare(Shot(w), picture);
  EXPECT_GT(c.inside, 0);
  EXPECT_EQ(c.outside, 0);

  // A line far wider than the band: cut with an ellipsis at its end, never outside the band.
  std::u16string longText = u"Reading";
  for (int i = 0; i < 60; ++i) longText += u" every workout";
  w.SetStatusText(longText.c_str());
  const QImage cut = Shot(w);
  c = Compare(cut, picture);
  EXPECT_GT(c.inside, 0);
  EXPECT_EQ(c.outside, 0);
  const QString elided = QFontMetrics(QApplication::font())
                             .elidedText(QString::fromStdU16String(longText), Qt::ElideRight, Band(picture.size()).width());
  ASSERT_TRUE(elided.endsWith(QChar(0x2026)));
  w.SetStatusText(elided.toStdU16String().c_str());
  EXPECT_EQ(Shot(w), cut);
}

TEST(SplashWindow, RepaintsOnlyForANewTextAndIgnoresClose) {
  auto app = vztest::MakeTestApplication();
  CInitSplashScreenWnd w(nullptr, IDB_INIT_SPLASH);
  ASSERT_TRUE(w.isVisible());
  PaintCounter counter;
  w.installEventFilter(&counter);

  w.SetStatusText(u"Initializing ...");  // the current text
  EXPECT_EQ(counter.paints, 0);
  w.SetStatusText(u"Opening the database");
  EXPECT_EQ(counter.paints, 1);  // at once, not later
  w.SetStatusText(u"Opening the database");
  EXPECT_EQ(counter.paints, 1);

  EXPECT_FALSE(w.close());
  QCloseEvent event;
  QCoreApplication::sendEvent(&w, &event);
  EXPECT_FALSE(event.isAccepted());
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.isVisible());
}

}  // namespace
