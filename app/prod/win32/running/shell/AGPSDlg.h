#pragma once
// The AGPS dialog: the EPO window held by the logger (start, end, how long it stays valid), with
// Download (fresh data into the logger) and Clear. Quiet mode (an automatic download after an upload)
// shows nothing but the main window's progress.
#include "app/prod/win32/running/device/GPSDeviceInfo.h"
#include "app/prod/win32/running/device/GPSProgress.h"
#include "app/prod/win32/running/shell/UiKit.h"

class QLabel;
class QPushButton;

class CAGPSDlg : public CExtResizableDialog {
 public:
  explicit CAGPSDlg(QWidget* parent = nullptr);
  ~CAGPSDlg() override;

  void SetQuiet() { m_quiet = true; }
  // Reads the logger's window and labels the dialog before it shows; the opener only runs it.
  int DoModal();
  BOOL OnInitDialog();
  void DoDataExchange();
  void OnOK();
  void OnClearAgps();
  bool ReadWindow(FILETIME* start, FILETIME* end, bool* hasData);
  void ShowWindowTimes(FILETIME start, FILETIME end, bool hasData);

  QLabel* Label(int id) const;
  QPushButton* Button(int id) const;

  // The clock "now" is read from (the current UTC time as a file time); tests set their own.
  using ClockFn = FILETIME (*)();
  static void SetClockForTesting(ClockFn clock);

 private:
  QLabel* m_start;
  QLabel* m_end;
  QLabel* m_validity;
  QPushButton* m_clear;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  bool m_quiet = false;
};

bool AgpsProgressCallback(int position, void* userData, int stepCode, long long extra1, long long extra2,
                          const char* text);
