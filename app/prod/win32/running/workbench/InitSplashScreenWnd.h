#pragma once
// CInitSplashScreenWnd: a frameless window on top of the others that shows a picture of the program's
// own with one line of status text near its bottom edge while the program starts. The user cannot
// close it (a close request is ignored); only its owner ends it, with DestroyWindow.
#include <QEvent>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <string>

// The id of the start-up picture among the program's bitmaps.
constexpr int IDB_INIT_SPLASH = 1;

// The program's bitmap of that id (drawn by the program itself); false, and `out` untouched, for an id
// the program has no bitmap for.
bool LoadBitmapResource(int id, QPixmap& out);

// Where a window of `size` sits centred on `workArea`: half the spare room each way, truncated toward
// zero, from the work area's own top-left corner; negative room (a window larger than the work area)
// moves it up and left past that corner.
QPoint SplashPosition(const QRect& workArea, const QSize& size);

class CInitSplashScreenWnd : public QWidget {
 public:
  // The window's class name, its object name once created.
  static constexpr const char* kClassName = "InitSplashScreenWnd";

  // The text "Initializing ...", no window yet.
  CInitSplashScreenWnd();
  // The same, then Create(parent, bitmapId).
  CInitSplashScreenWnd(QWidget* parent, int bitmapId);
  ~CInitSplashScreenWnd() override;
  CInitSplashScreenWnd(const CInitSplashScreenWnd&) = delete;
  CInitSplashScreenWnd& operator=(const CInitSplashScreenWnd&) = delete;

  // Loads the bitmap, sizes the window to it, centres it on the work area of the screen nearest to the
  // parent (the primary screen without one), shows it on top and lets it paint. False, with no window
  // shown, for an unknown bitmap or when the window cannot be made.
  bool Create(QWidget* parent, int bitmapId);
  // Null counts as the empty text; a new text repaints a visible window at once.
  void SetStatusText(const char16_t* text);
  // Hides the window, lets pending events run once, then lets the native window go.
  bool DestroyWindow();
  // The window's kind: frameless, on top, not in the task bar, the wait cursor; false when the class
  // cannot be registered.
  bool PreCreateWindow(Qt::WindowFlags& flags);

  // The events the window handles itself, ending with an entry of type QEvent::None.
  struct MessageEntry {
    QEvent::Type type;
    bool (CInitSplashScreenWnd::*handler)(QEvent* event);
  };
  static const MessageEntry* GetMessageMap();

  const QPixmap& GetBitmap() const { return bitmap; }
  QSize GetBitmapSize() const { return bitmapSize; }
  const std::u16string& GetStatusText() const { return splashText; }

 protected:
  bool event(QEvent* event) override;

 private:
  static bool RegisterWindowClass();
  bool OnPaint(QEvent* event);
  bool OnClose(QEvent* event);

  QPixmap bitmap;
  QSize bitmapSize;
  std::u16string splashText;
};
