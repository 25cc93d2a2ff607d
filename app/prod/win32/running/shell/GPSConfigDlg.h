#pragma once
// The GPS logger's settings dialog: how to find it (search or a fixed port), how it logs (ten log
// modes with time, distance and speed criteria, or the speed-adaptive mode), what it does when full,
// its device name; with the memory use and Reconnect, Reset Device and Clear Log. Every action goes
// through the GPS command object. Each control's object name is its id.
#include <QString>
#include <map>

#include "app/prod/win32/running/device/GPSDeviceInfo.h"
#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/shell/UiKit.h"

class QWidget;

// False for a name of more than 32 characters or one holding anything but ASCII letters, digits,
// spaces and the plain punctuation that cannot break the sentence the name travels in.
bool IsValidDeviceName(const QString& text);

// The texts of the ten log modes of list 1075 (item data 0..9; 9 is the speed-adaptive mode).
QString LogModeText(int mode);

class CGPSConfigDlg : public CExtResizableDialog {
 public:
  explicit CGPSConfigDlg(QWidget* parent = nullptr);

  BOOL OnInitDialog();
  void DoDataExchange();
  void OnAutoScan();
  void OnManualPort();
  void OnOK();
  void OnApply();
  void OnReconnect();
  void OnResetDevice();
  void OnOverwrite();
  void OnStopLog();
  void OnClearLog();
  void OnLogModeChange();
  void OnHScroll(int id);
  void ShowDeviceInfo();
  void ShowSpeedMode(bool speed);
  void StoreOptionControls();
  void LoadOptionControls();
  void UpdateEnabling();
  void UpdateSpeedLabels();
  void SetButtonTexts();

  QWidget* Control(int id) const;
  bool IsConnected() const { return m_connected; }
  int LogMode() const { return m_logMode; }
  const DataLogOptions& Options() const { return m_options; }

 private:
  template <class T>
  T* Make(int id, const QString& text = QString());
  template <class T>
  T* Get(int id) const;
  bool SubmitSettings();

  uint8_t m_autoHotStart = 0;
  uint8_t m_scan = 0;
  uint8_t m_connected = 0;
  uint8_t m_deviceNameSupported = 0;
  uint8_t m_speedAdaptive = 0;
  int m_logMode = 0;
  int m_stopWhenFull = 1;
  DataLogOptions m_options;
  GPSDeviceInfo_S* m_info = nullptr;
  std::map<int, QWidget*> m_controls;
  QString m_title;
};
