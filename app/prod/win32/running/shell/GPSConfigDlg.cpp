/*
 * Builds the GPS settings dialog in code and moves values between its controls, its members and
 * the device. Controls are found by number in m_controls, so DoDataExchange has to run before the
 * layout, the connections and OnInitDialog. The log options have one row per mode and only the row
 * of m_logMode is on screen, so it is stored before the mode changes or the settings are
 * submitted. OK and Apply send everything through SubmitSettings to the command object; Reconnect
 * fills a device record shared by the whole process, which ShowDeviceInfo then displays.
 */
#include "app/prod/win32/running/shell/GPSConfigDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <cstdlib>

#include "app/prod/win32/running/shell/GPSCmdObj.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "base/utStr.h"
#include "platform/prompts.h"
#include "platform/qt_text.h"

namespace {

QString FormatUi(UINT id, int a, int b = 0) {
  utStr_C text;
  text.Format(LoadUiString(id).c_str(), a, b);
  return QString::fromStdU16String(text.GetBuffer());
}

// One record for the whole process. A pointer to it, such as m_info, stays valid after the dialog
// that filled it is gone.
GPSDeviceInfo_S& ProcessDeviceInfo() {
  static GPSDeviceInfo_S info;
  return info;
}
}  // namespace

// An empty name passes, and so do spaces; SubmitSettings rewrites both before sending. Since only
// ASCII is accepted, the limit of 32 characters is also a limit of 32 bytes.
bool IsValidDeviceName(const QString& text) {
  if (text.size() > 32) return false;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    // "," "*" and "$" frame the sentence; control and non-ASCII characters do not survive it.
    if (u < 0x20 || u > 0x7E || u == ',' || u == '*' || u == '$') return false;
  }
  return true;
}

// The position in the table is the mode number, which is also the stored setting and the index
// into m_options, so the order must not change. Any other number gives a null string.
QString LogModeText(int mode) {
  static const char* const kTexts[10] = {
      "Every second",         "Every 5 seconds",      "Every 10 seconds", "Every 30 seconds",
      "Every 60 seconds",     "Every 10 meters",      "Every 50 meters",  "Every 100 meters",
      "Custom",               "Speed adaptive",
  };
  return mode >= 0 && mode < 10 ? QString::fromLatin1(kTexts[mode]) : QString();
}

// Creates a control as a child of the dialog, so Qt deletes it and the map only borrows the
// pointer. The number becomes both the object name and the map key; making a number twice would
// replace the map entry but leave the first widget in the dialog.
template <class T>
T* CGPSConfigDlg::Make(int id, const QString& text) {
  T* w = new T(this);
  w->setObjectName(QString::number(id));
  // Decided at compile time, because types such as QSlider have no setText and would not compile
  // in this branch.
  if constexpr (std::is_base_of_v<QLabel, T> || std::is_base_of_v<QAbstractButton, T> || std::is_base_of_v<QLineEdit, T>) {
    if (!text.isEmpty()) w->setText(text);
  }
  if constexpr (std::is_base_of_v<QGroupBox, T>) w->setTitle(text);
  m_controls[id] = w;
  return w;
}

// Gives null for an unknown number and for a wrong type: Get<QLabel>(1206) is null because 1206 is
// a QLineEdit. The callers here use the result unchecked, so number and type must match
// DoDataExchange.
template <class T>
T* CGPSConfigDlg::Get(int id) const {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : qobject_cast<T*>(it->second);
}

QWidget* CGPSConfigDlg::Control(int id) const {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

CGPSConfigDlg::CGPSConfigDlg(QWidget* parent) : CExtResizableDialog(parent) {
  m_logMode = GetGPSLogMode();
  // The mode indexes the ten option rows, so a stored value outside 0 to 9 falls back to 0.
  if (m_logMode < 0 || m_logMode > 9) m_logMode = 0;
  m_options = LoadGPSLogOptions();
  m_title = QStringLiteral("Configure GPS module");
  setWindowTitle(m_title);
  DoDataExchange();
  auto* grid = new QGridLayout(this);
  int row = 0;
  // Lays out one row per call, one column per number. The fourth call puts 1207 at row 3, column 0
  // and 1206 at column 1. Each number must already have been made.
  auto put = [&](std::initializer_list<int> ids) {
    int col = 0;
    for (int id : ids) grid->addWidget(Control(id), row, col++);
    ++row;
  };
  put({1175});
  put({1176, 1177});
  put({1182, 1178, 1221, 1223});
  put({1207, 1206});
  put({1184, 1075, 1285});
  put({1185, 1180, 1186});
  put({1275, 1181, 1188});
  put({1277, 1278, 1279});
  put({1301, 1302, 1187});
  put({1303, 1189, 1304, 1280});
  put({1366});
  put({1367});
  put({1368});
  put({1369, 1365, 1371});
  put({1370, 1364, 1372});
  put({1281, 1283, 1282, 1080});
  put({1296, 1295, 1298});
  put({1, 2, 1299});
  // The clicked signal comes from a click and not from setChecked, so UpdateEnabling can set the
  // buttons without running these handlers again.
  connect(Get<QRadioButton>(1176), &QRadioButton::clicked, this, [this] { OnAutoScan(); });
  connect(Get<QRadioButton>(1177), &QRadioButton::clicked, this, [this] { OnManualPort(); });
  connect(Get<QPushButton>(1), &QPushButton::clicked, this, [this] { OnOK(); });
  connect(Get<QPushButton>(2), &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(Get<QPushButton>(1299), &QPushButton::clicked, this, [this] { OnApply(); });
  connect(Get<QPushButton>(1221), &QPushButton::clicked, this, [this] { OnReconnect(); });
  connect(Get<QPushButton>(1223), &QPushButton::clicked, this, [this] { OnResetDevice(); });
  connect(Get<QPushButton>(1080), &QPushButton::clicked, this, [this] { OnClearLog(); });
  connect(Get<QRadioButton>(1295), &QRadioButton::clicked, this, [this] { OnOverwrite(); });
  connect(Get<QRadioButton>(1298), &QRadioButton::clicked, this, [this] { OnStopLog(); });
  // The activated signal is sent only for a choice by the user, so setting the index in
  // OnInitDialog does not store half-loaded controls. The valueChanged signal of the sliders below
  // also fires when code sets a value.
  connect(Get<QComboBox>(1075), qOverload<int>(&QComboBox::activated), this, [this](int) { OnLogModeChange(); });
  connect(Get<QSlider>(1365), &QSlider::valueChanged, this, [this](int) { OnHScroll(1365); });
  connect(Get<QSlider>(1364), &QSlider::valueChanged, this, [this](int) { OnHScroll(1364); });
  OnInitDialog();
}

void CGPSConfigDlg::DoDataExchange() {
  // A second call finds the map filled and returns, so the controls are made once.
  if (!m_controls.empty()) return;
  Make<QGroupBox>(1175, QStringLiteral("Connection Setting"));
  // All the radio buttons share the dialog as parent, so Qt's automatic exclusion would treat both
  // pairs as one group: choosing Overwrite would clear Auto Scan. It is switched off, and the
  // handlers keep each pair exclusive.
  Make<QRadioButton>(1176, QStringLiteral("Auto Scan GPS Module"))->setAutoExclusive(false);
  Make<QRadioButton>(1177, QStringLiteral("Manual Setting"))->setAutoExclusive(false);
  Make<QLabel>(1182, QStringLiteral("COM port:"));
  Make<QComboBox>(1178);
  Make<QPushButton>(1221, QStringLiteral("Reconnect..."));
  Make<QPushButton>(1223, QStringLiteral("Reset Device"));
  Make<QLabel>(1207, QStringLiteral("GPS Device Name:"));
  Make<QLineEdit>(1206);
  Make<QGroupBox>(1184, QStringLiteral("GPS Log Mode Setting"));
  auto* modes = Make<QComboBox>(1075);
  // The mode number travels as item data, so selection goes by number and not by text or position.
  for (int i = 0; i < 10; ++i) modes->addItem(LogModeText(i), i);
  Make<QLabel>(1285, QStringLiteral("Log Criteria:"));
  Make<QCheckBox>(1185, QStringLiteral("Log every"));
  Make<QLineEdit>(1180);
  Make<QLabel>(1186, QStringLiteral("seconds"));
  Make<QCheckBox>(1275, QStringLiteral("Log every"));
  Make<QLineEdit>(1181);
  Make<QLabel>(1188, QStringLiteral("meters"));
  Make<QCheckBox>(1277, QStringLiteral("Log over"));
  Make<QLineEdit>(1278);
  Make<QLabel>(1279, QStringLiteral("km/h"));
  Make<QLabel>(1301, QStringLiteral("Device status:"));
  Make<QLabel>(1302);
  Make<QLabel>(1187, QStringLiteral("seconds"));
  Make<QLabel>(1303);
  Make<QLabel>(1189, QStringLiteral("meters"));
  Make<QLabel>(1304);
  Make<QLabel>(1280, QStringLiteral("km/h"));
  Make<QLabel>(1366, QStringLiteral("Log every 30 seconds when speed below %d km/h"));
  Make<QLabel>(1367, QStringLiteral("Log every 15 seconds when speed between %d and %d km/h"));
  Make<QLabel>(1368, QStringLiteral("Log every   5 seconds when speed above %d km/h"));
  Make<QLabel>(1369, QStringLiteral("Low Speed:"));
  Make<QLabel>(1370, QStringLiteral("High Speed:"));
  Make<QSlider>(1365)->setOrientation(Qt::Horizontal);
  Make<QSlider>(1364)->setOrientation(Qt::Horizontal);
  Make<QLabel>(1371);
  Make<QLabel>(1372);
  Make<QGroupBox>(1281, QStringLiteral("Data Log Memory"));
  Make<QLabel>(1283, QStringLiteral("?? % Used"));
  Make<QProgressBar>(1282);
  Make<QPushButton>(1080, QStringLiteral("Clear Log"));
  Make<QLabel>(1296, QStringLiteral("When data logger memory is full:"));
  Make<QRadioButton>(1295, QStringLiteral("Overwrite"))->setAutoExclusive(false);
  Make<QRadioButton>(1298, QStringLiteral("Stop log"))->setAutoExclusive(false);
  // These two get their texts from the string table in SetButtonTexts.
  Make<QPushButton>(1);
  Make<QPushButton>(2);
  Make<QPushButton>(1299, QStringLiteral("Apply"));
}

void CGPSConfigDlg::SetButtonTexts() {
  Get<QPushButton>(1)->setText(Q(LoadUiString(102)));
  Get<QPushButton>(2)->setText(Q(LoadUiString(103)));
}

BOOL CGPSConfigDlg::OnInitDialog() {
  SetButtonTexts();
  auto* modes = Get<QComboBox>(1075);
  modes->setCurrentIndex(modes->findData(m_logMode));
  m_scan = GetGPSAutoScan() ? 1 : 0;
  ShowDeviceInfo();
  auto* ports = Get<QComboBox>(1178);
  // The item for port n sits at index n - 1, so COM3 is index 2. Code that reads the selection
  // adds the 1 back.
  for (int i = 1; i <= 255; ++i) ports->addItem(QStringLiteral("COM%1").arg(i));
  ports->setCurrentIndex(GetGPSComPort() - 1);
  auto* bar = Get<QProgressBar>(1282);
  bar->setRange(0, 100);
  // Needed here because ShowDeviceInfo returns before loading the options when no device is
  // connected.
  LoadOptionControls();
  UpdateEnabling();
  return TRUE;
}

// Shows m_info, or placeholders while there is no connection. With a device it also sets the
// members that SubmitSettings relies on: whether a device name and speed-adaptive logging are
// supported.
void CGPSConfigDlg::ShowDeviceInfo() {
  auto* memory = Get<QLabel>(1283);
  if (!m_connected || m_info == nullptr) {
    utStr_C text;
    text.Format(LoadUiString(131).c_str(), 0, u"%");
    memory->setText(QString::fromStdU16String(text.GetBuffer()).replace(QStringLiteral("0"), QStringLiteral("??")));
    for (int id : {1207, 1206, 1366, 1367, 1368, 1369, 1370, 1365, 1364, 1371, 1372}) Control(id)->hide();
    return;
  }
  const GPSDeviceInfo_S& info = *m_info;
  Get<QProgressBar>(1282)->setValue(info.memoryUsedPercent);
  utStr_C text;
  text.Format(LoadUiString(131).c_str(), info.memoryUsedPercent, u"%");
  memory->setText(QString::fromStdU16String(text.GetBuffer()));
  Get<QLabel>(1302)->setText(QString::number(info.timeInterval));
  Get<QLabel>(1303)->setText(QString::number(info.distanceInterval));
  Get<QLabel>(1304)->setText(QString::number(info.speedInterval));
  if (info.flags.deviceNameState == 1) {
    Control(1207)->show();
    Control(1206)->show();
    Get<QLineEdit>(1206)->setText(QString::fromLatin1(info.deviceName.GetBuffer()));
    m_deviceNameSupported = 1;
  } else {
    Control(1207)->hide();
    Control(1206)->hide();
    m_deviceNameSupported = 0;
  }
  // 255 means that the device has no speed-adaptive logging; 0 and 1 both mean that it has.
  if (info.flags.speedAdaptiveState == 255) {
    m_speedAdaptive = 0;
    ShowSpeedMode(false);
  } else {
    m_speedAdaptive = 1;
    auto* low = Get<QSlider>(1365);
    auto* high = Get<QSlider>(1364);
    // The ranges come before the values because a slider clamps to its current range: under Qt's
    // default of 0 to 99 a high speed of 110 would become 99. As the ranges do not overlap, the
    // low speed stays below the high one.
    low->setRange(3, 14);
    high->setRange(20, 119);
    low->setTickInterval(1);
    high->setTickInterval(1);
    low->setValue(info.adaptiveLowSpeed);
    high->setValue(info.adaptiveHighSpeed);
    UpdateSpeedLabels();
    ShowSpeedMode(m_logMode == 9);
  }
  if (info.modelName.GetLength() > 0)
    setWindowTitle(QStringLiteral(": ") + QString::fromStdU16String(info.modelName.GetBuffer()));
  // The senses are opposite: overwrite flag 1 gives m_stopWhenFull 0. It must be set before
  // LoadOptionControls, which ticks the radio buttons from it.
  m_stopWhenFull = info.flags.logFullOverwrite == 1 ? 0 : 1;
  LoadOptionControls();
  UpdateEnabling();
}

// The two lists are complements: the interval criteria with the device's current values, or the
// speed texts and sliders. The mode list is in neither, so the user can always switch back.
void CGPSConfigDlg::ShowSpeedMode(bool speed) {
  for (int id : {1185, 1180, 1186, 1275, 1181, 1188, 1277, 1278, 1279, 1301, 1302, 1187, 1303, 1189, 1304, 1280})
    Control(id)->setVisible(!speed);
  for (int id : {1366, 1367, 1368, 1369, 1370, 1365, 1364, 1371, 1372}) Control(id)->setVisible(speed);
}

// Overwrites the edit fields from the row of the current mode, so typed values must have gone
// through StoreOptionControls to be kept.
void CGPSConfigDlg::LoadOptionControls() {
  const DataLogOption_S& o = m_options[m_logMode];
  Get<QRadioButton>(1295)->setChecked(m_stopWhenFull == 0);
  Get<QRadioButton>(1298)->setChecked(m_stopWhenFull == 1);
  Get<QCheckBox>(1185)->setChecked(o.periodChecked);
  Get<QCheckBox>(1275)->setChecked(o.distanceChecked);
  Get<QCheckBox>(1277)->setChecked(o.speedChecked);
  Get<QLineEdit>(1278)->setText(QString::number(o.speed));
  Get<QLineEdit>(1180)->setText(QString::number(o.period));
  Get<QLineEdit>(1181)->setText(QString::number(o.distance));
  ShowSpeedMode(m_speedAdaptive && m_logMode == 9);
}

void CGPSConfigDlg::StoreOptionControls() {
  DataLogOption_S& o = m_options[m_logMode];
  o.periodChecked = Get<QCheckBox>(1185)->isChecked();
  o.distanceChecked = Get<QCheckBox>(1275)->isChecked();
  o.speedChecked = Get<QCheckBox>(1277)->isChecked();
  // Text that is empty or does not start with a number gives 0, and "12abc" gives 12. The number
  // is stored even when its box is unticked, so it is still there when the box is ticked again.
  o.speed = std::atoi(Get<QLineEdit>(1278)->text().toLatin1().constData());
  o.period = std::atoi(Get<QLineEdit>(1180)->text().toLatin1().constData());
  o.distance = std::atoi(Get<QLineEdit>(1181)->text().toLatin1().constData());
}

void CGPSConfigDlg::UpdateEnabling() {
  for (int id : {1283, 1282, 1223, 1207, 1206, 1296, 1295, 1298}) Control(id)->setEnabled(m_connected != 0);
  // Both buttons are set from m_scan, which is the authority; the port list is usable only for a
  // manual connection.
  Get<QRadioButton>(1176)->setChecked(m_scan != 0);
  Get<QRadioButton>(1177)->setChecked(m_scan == 0);
  Control(1182)->setEnabled(m_scan == 0);
  Control(1178)->setEnabled(m_scan == 0);
}

void CGPSConfigDlg::UpdateSpeedLabels() {
  Get<QLabel>(1369)->setText(Q(LoadUiString(153)));
  Get<QLabel>(1370)->setText(Q(LoadUiString(156)));
  Get<QLabel>(1371)->setText(FormatUi(165, Get<QSlider>(1365)->value()));
  Get<QLabel>(1372)->setText(FormatUi(165, Get<QSlider>(1364)->value()));
}

// With automatic exclusion off, clicking a ticked button unticks it. In that case m_scan stays 1
// and UpdateEnabling ticks the button again, so one of the two is always on.
void CGPSConfigDlg::OnAutoScan() {
  if (Get<QRadioButton>(1176)->isChecked()) m_scan = 1;
  UpdateEnabling();
}

void CGPSConfigDlg::OnManualPort() {
  if (Get<QRadioButton>(1177)->isChecked()) m_scan = 0;
  UpdateEnabling();
}

// Sets both buttons outright, which also restores the tick when the button was already on.
void CGPSConfigDlg::OnOverwrite() {
  m_stopWhenFull = 0;
  Get<QRadioButton>(1295)->setChecked(true);
  Get<QRadioButton>(1298)->setChecked(false);
}

void CGPSConfigDlg::OnStopLog() {
  m_stopWhenFull = 1;
  Get<QRadioButton>(1298)->setChecked(true);
  Get<QRadioButton>(1295)->setChecked(false);
}

void CGPSConfigDlg::OnLogModeChange() {
  // Must run while m_logMode still names the old mode. Going from 8 to 9, the fields on screen
  // belong to row 8; after the change they would be written into row 9.
  StoreOptionControls();
  auto* modes = Get<QComboBox>(1075);
  if (modes->currentIndex() >= 0) {
    const int mode = modes->currentData().toInt();
    if (mode >= 0 && mode <= 9) m_logMode = mode;
    LoadOptionControls();
  }
}

void CGPSConfigDlg::OnHScroll(int id) {
  if (id == 1365 || id == 1364) UpdateSpeedLabels();
}

// Collects the controls into one parameter record and runs the configuration command. False means
// that the device name was refused and nothing was sent; a device error still gives true, as
// gpsConfigGPS has already shown it.
bool CGPSConfigDlg::SubmitSettings() {
  const int port = Get<QComboBox>(1178)->currentIndex() + 1;
  StoreOptionControls();
  std::string name;
  if (m_deviceNameSupported) {
    auto* edit = Get<QLineEdit>(1206);
    QString text = edit->text();
    if (!IsValidDeviceName(text)) {
      CurrentPrompts().MessageBox(nullptr, FormatUi(154, 32).toStdU16String(), u"", MB_OK);
      edit->selectAll();
      edit->setFocus();
      return false;
    }
    // "My Watch" is sent as "My_Watch". An empty name becomes a single space, and only after the
    // replacement, or that space would turn into an underscore too.
    text.replace(QLatin1Char(' '), QLatin1Char('_'));
    if (text.isEmpty()) text = QStringLiteral(" ");
    name = text.toStdString();
  }
  GpsConfigParams_S p;
  p.scan = m_scan;
  p.portNumber = port;
  p.logMode = m_logMode;
  p.logFullMode = m_stopWhenFull;
  // Borrowed for the call only; gpsConfigGPS copies the ten rows it saves.
  p.logOptions = m_options.data();
  // Without a connection the command stores the settings and leaves the device alone.
  p.apply = m_connected;
  p.autoHotStart = m_autoHotStart;
  p.deviceNameSupported = m_deviceNameSupported;
  if (m_deviceNameSupported) p.deviceName = name;
  p.speedAdaptive = m_speedAdaptive;
  if (m_speedAdaptive) {
    p.lowSpeed = Get<QSlider>(1365)->value();
    p.highSpeed = Get<QSlider>(1364)->value();
  }
  CGPSCmdObj::GetInstance()->gpsConfigGPS(p);
  return true;
}

void CGPSConfigDlg::OnOK() {
  if (SubmitSettings()) EndDialog(IDOK);
}

void CGPSConfigDlg::OnApply() {
  if (!SubmitSettings()) return;
  ShowDeviceInfo();
  LoadOptionControls();
  UpdateEnabling();
}

void CGPSConfigDlg::OnReconnect() {
  // ConnectDevice builds its link from the stored settings, so the choices on screen are stored
  // first. They stay stored even if the connection fails or the dialog is cancelled.
  SetGPSAutoScan(m_scan != 0);
  if (!m_scan) SetGPSComPort(Get<QComboBox>(1178)->currentIndex() + 1);
  CGPSCmdObj::GetInstance()->gpsReconnect();
  GPSDeviceInfo_S& info = ProcessDeviceInfo();
  m_connected = CGPSCmdObj::GetInstance()->ConnectDevice(&info) ? 1 : 0;
  // Set after a failure as well; ShowDeviceInfo tests m_connected first and then shows the
  // placeholders instead of the record.
  m_info = &info;
  ShowDeviceInfo();
}

void CGPSConfigDlg::OnResetDevice() {
  if (CurrentPrompts().AskYesNo(nullptr, u"", LoadUiString(144), nullptr) != IDYES) return;
  bool done = false;
  // Uses the scan and port on screen, which the command also stores.
  CGPSCmdObj::GetInstance()->gpsResetDevice(m_scan != 0, Get<QComboBox>(1178)->currentIndex() + 1, &done);
  m_connected = done ? 1 : 0;
  UpdateEnabling();
  // Closes the dialog whether or not the reset worked; the command has shown any error that has a
  // text.
  EndDialog(IDOK);
}

void CGPSConfigDlg::OnClearLog() {
  if (CurrentPrompts().AskYesNo(nullptr, u"", LoadUiString(132), nullptr) != IDYES) return;
  // The erase uses the stored scan and port, not unsaved choices on screen. The result belongs to
  // the command object and must not be freed.
  const cmdResult_S* result = CGPSCmdObj::GetInstance()->gpsClearDeviceLog();
  // On any other status the dialog stays open with the memory bar unchanged, so the user can try
  // again.
  if (result->status == 1) {
    Get<QProgressBar>(1282)->setValue(0);
    EndDialog(IDOK);
  }
}
