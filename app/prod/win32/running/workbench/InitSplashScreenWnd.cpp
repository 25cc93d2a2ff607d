// The start-up window and the program's own start-up picture.
#include "app/prod/win32/running/workbench/InitSplashScreenWnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace {

constexpr const char16_t* kInitialText = u"Initializing ...";
constexpr const char* kWindowTitle = "initizlizing ...";

// A sky over a hill with a running path: light everywhere, so black status text stays readable, and
// never the same from one row or column to the next, so a misplaced copy shows.
QPixmap DrawStartupPicture() {
  // The hill's points below repeat 420 and 260 as plain numbers, so a new size means changing them
  // as well.
  const QSize size(420, 260);
  QPixmap picture(size);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  // The gradient runs from corner to corner, which makes the colour change along both rows and
  // columns.
  QLinearGradient sky(0, 0, size.width(), size.height());
  sky.setColorAt(0.0, QColor(120, 170, 235));
  sky.setColorAt(1.0, QColor(235, 245, 255));
  p.fillRect(picture.rect(), sky);
  QPainterPath hill;
  hill.moveTo(0, 190);
  hill.cubicTo(120, 120, 260, 230, 420, 150);
  // The curve is only the top edge. These two lines take the shape down to the bottom corners so
  // that it can be filled.
  hill.lineTo(420, 260);
  hill.lineTo(0, 260);
  hill.closeSubpath();
  QLinearGradient grass(0, 150, 0, 260);
  grass.setColorAt(0.0, QColor(170, 220, 150));
  grass.setColorAt(1.0, QColor(225, 245, 215));
  p.fillPath(hill, grass);
  p.setPen(QPen(QColor(230, 140, 60), 4, Qt::DashLine, Qt::RoundCap));
  p.drawLine(40, 215, 380, 170);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 220, 120));
  p.drawEllipse(QPoint(340, 55), 28, 28);
  return picture;
}

}  // namespace

bool LoadBitmapResource(int id, QPixmap& out) {
  if (id != IDB_INIT_SPLASH) return false;
  out = DrawStartupPicture();
  return !out.isNull();
}

QPoint SplashPosition(const QRect& workArea, const QSize& size) {
  // A 420 x 260 window on a 1920 x 1040 work area at (0, 0) lands at (750, 390). On an area only
  // 400 wide, the left edge becomes (400 - 420) / 2 = -10.
  return QPoint(workArea.left() + (workArea.width() - size.width()) / 2,
                workArea.top() + (workArea.height() - size.height()) / 2);
}

CInitSplashScreenWnd::CInitSplashScreenWnd() : splashText(kInitialText) { RegisterWindowClass(); }

// Create's result cannot be returned from here. A caller that needs it uses the default
// constructor and calls Create itself; after a failure GetBitmap() is a null pixmap.
CInitSplashScreenWnd::CInitSplashScreenWnd(QWidget* parent, int bitmapId) : CInitSplashScreenWnd() {
  Create(parent, bitmapId);
}

CInitSplashScreenWnd::~CInitSplashScreenWnd() = default;

bool CInitSplashScreenWnd::RegisterWindowClass() {
  // Qt has no window classes; the flag keeps the once-per-process step that the window's kind stands
  // for, and it cannot fail.
  static bool registered = false;
  registered = true;
  return registered;
}

bool CInitSplashScreenWnd::PreCreateWindow(Qt::WindowFlags& flags) {
  if (!RegisterWindowClass()) return false;
  // The flags are replaced, not added to, so whatever the caller put in them is lost.
  flags = Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
  setObjectName(QString::fromLatin1(kClassName));
  return true;
}

bool CInitSplashScreenWnd::Create(QWidget* parent, int bitmapId) {
  if (!RegisterWindowClass()) return false;
  // Loading into a local first leaves the members as they were when the id is unknown.
  QPixmap picture;
  if (!LoadBitmapResource(bitmapId, picture)) return false;
  bitmap = picture;
  bitmapSize = picture.size();

  QScreen* screen = nullptr;
  // The choice falls through in order: the screen under the centre of the parent's frame, the
  // parent's own screen, the screen holding (0, 0), then the primary one. The second step covers a
  // parent whose centre lies off every screen. With no screen at all the work area is empty, and a
  // 420 x 260 window goes to (-210, -130).
  if (parent != nullptr) screen = QGuiApplication::screenAt(parent->frameGeometry().center());
  if (screen == nullptr && parent != nullptr) screen = parent->screen();
  if (screen == nullptr) screen = QGuiApplication::screenAt(QPoint(0, 0));
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect workArea = screen != nullptr ? screen->availableGeometry() : QRect();

  Qt::WindowFlags flags;
  if (!PreCreateWindow(flags)) {
    bitmap = QPixmap();
    return false;
  }
  // setParent with flags resets the window and leaves it hidden, so it has to come before show().
  setParent(parent, flags);
  setWindowTitle(QString::fromLatin1(kWindowTitle));
  setCursor(Qt::WaitCursor);
  // The picture covers the whole window: nothing is erased before it is painted.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setFixedSize(bitmapSize);
  move(SplashPosition(workArea, bitmapSize));
  show();
  // show() creates the native window, so a missing handle afterwards means that it could not be
  // made.
  if (windowHandle() == nullptr) {
    bitmap = QPixmap();
    return false;
  }
  raise();
  // The start-up work may not return to an event loop for a while. Running the pending events here
  // lets the picture appear now.
  QCoreApplication::processEvents();
  return true;
}

void CInitSplashScreenWnd::SetStatusText(const char16_t* text) {
  const std::u16string next = text != nullptr ? text : u"";
  if (next == splashText) return;
  splashText = next;
  // repaint() draws before it returns, whereas update() would wait for an event loop that may not
  // be running yet.
  if (isVisible()) repaint();
}

bool CInitSplashScreenWnd::DestroyWindow() {
  // Hiding comes first and its events are run, so the window leaves the screen before destroy()
  // frees the native window. The object itself lives on.
  hide();
  QCoreApplication::processEvents();
  destroy();
  return true;
}

// event() walks this table until it meets the QEvent::None entry, so new entries belong before
// that one.
const CInitSplashScreenWnd::MessageEntry* CInitSplashScreenWnd::GetMessageMap() {
  static const MessageEntry map[] = {
      {QEvent::Paint, &CInitSplashScreenWnd::OnPaint},
      {QEvent::Close, &CInitSplashScreenWnd::OnClose},
      {QEvent::None, nullptr},
  };
  return map;
}

bool CInitSplashScreenWnd::event(QEvent* e) {
  // A listed event goes to its handler alone, and the handler's result is the answer. QWidget sees
  // only the events that are not in the table.
  for (const MessageEntry* entry = GetMessageMap(); entry->type != QEvent::None; ++entry) {
    if (entry->type == e->type()) return (this->*entry->handler)(e);
  }
  return QWidget::event(e);
}

bool CInitSplashScreenWnd::OnPaint(QEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, bitmap);
  if (splashText.empty()) return true;
  // A band 64 pixels high ending 12 pixels above the bottom, 16 pixels in from each side.
  const QRect band(16, height() - 12 - 64, width() - 32, 64);
  p.setClipRect(band);
  p.setFont(QApplication::font());
  p.setPen(Qt::black);
  p.setBackgroundMode(Qt::TransparentMode);
  const QString text = QString::fromStdU16String(splashText);
  // Text too wide for the band ends in an ellipsis instead of being cut off in mid-letter.
  const QString shown = p.fontMetrics().elidedText(text, Qt::ElideRight, band.width());
  p.drawText(band, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  return true;
}

bool CInitSplashScreenWnd::OnClose(QEvent* e) {
  // An ignored close event leaves the window open. Returning true marks it as handled, so QWidget
  // does not process it too.
  e->ignore();
  return true;
}
