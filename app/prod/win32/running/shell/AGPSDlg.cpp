/*
 * Shows the time span of the EPO data held in a GPS logger and lets the user renew or clear it.
 * Opening, OnOK and OnClearAgps follow one pattern: show the progress windows, make a
 * GPSDeviceLink_C for that single operation, then act on the code it returns. ReadWindow and OnOK
 * obtain the span as file times for ShowWindowTimes, which compares its end with g_clock.
 * AgpsProgressCallback carries the link's steps to the progress display.
 */
#include "app/prod/win32/running/shell/AGPSDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <ctime>

#include "app/prod/win32/running/device/GPSDeviceLink.h"
#include "app/prod/win32/running/shell/GPSCmdObj.h"
#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "base/utStr.h"
#include "platform/prompts.h"
#include "platform/qt_text.h"

namespace {
constexpr uint64_t kEpoTicksPerSecond = 10000000;
// Seconds between the file time epoch of 1601 and the Unix epoch of 1970: 134774 days of 86400
// seconds.
constexpr uint64_t kUnixToFileTime = 11644473600ull;

FILETIME SystemNow() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // One microsecond is ten file time ticks of 100 ns. The epoch shift is scaled to ticks as well
  // before the two are added.
  const uint64_t ticks =
      (uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) * 10) + kUnixToFileTime * kEpoTicksPerSecond;
  FILETIME f;
  f.dwLowDateTime = DWORD(ticks);
  f.dwHighDateTime = DWORD(ticks >> 32);
  return f;
}
CAGPSDlg::ClockFn g_clock = SystemNow;

uint64_t EpoTicks(FILETIME f) { return (uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; }

// "%s: %d/%d/%d %.2d:%.2d" of the instant, in UTC as the file time holds it.
QString TimeText(UINT captionId, FILETIME f) {
  // Undoes SystemNow's shift; the division drops fractions of a second. In the format below only
  // hour and minute are padded, so hour 7 prints as "07" but month 4 as "4".
  const time_t t = time_t(EpoTicks(f) / kEpoTicksPerSecond - kUnixToFileTime);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return QString::asprintf("%s: %d/%d/%d %.2d:%.2d", Q(LoadUiString(captionId)).toUtf8().constData(),
                           tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
}

void Box(UINT id) { CurrentPrompts().MessageBox(nullptr, LoadUiString(id), u"", MB_OK); }
}  // namespace

void CAGPSDlg::SetClockForTesting(ClockFn clock) { g_clock = clock ? clock : SystemNow; }

bool AgpsProgressCallback(int position, void*, int stepCode, long long extra1, long long extra2, const char* text) {
  std::u16string line = stepCode == 113 ? LoadUiString(212) + u"..." : GPSStepText(stepCode, extra1, extra2, text);
  CSportProjMgr::GetInstance()->SetProgress(position, line.c_str());
  return true;
}

CAGPSDlg::CAGPSDlg(QWidget* parent)
    : CExtResizableDialog(parent),
      m_start(new QLabel(this)),
      m_end(new QLabel(this)),
      m_validity(new QLabel(this)),
      m_clear(new QPushButton(this)),
      m_ok(new QPushButton(this)),
      m_cancel(new QPushButton(this)) {
  DoDataExchange();
  auto* layout = new QGridLayout(this);
  layout->addWidget(m_start, 0, 0, 1, 3);
  layout->addWidget(m_end, 1, 0, 1, 3);
  layout->addWidget(m_validity, 2, 0, 1, 3);
  layout->addWidget(m_clear, 3, 0);
  layout->addWidget(m_ok, 3, 1);
  layout->addWidget(m_cancel, 3, 2);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_clear, &QPushButton::clicked, this, [this] { OnClearAgps(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

CAGPSDlg::~CAGPSDlg() = default;

void CAGPSDlg::DoDataExchange() {
  m_start->setObjectName(QStringLiteral("1052"));
  m_end->setObjectName(QStringLiteral("1053"));
  m_validity->setObjectName(QStringLiteral("1054"));
  m_clear->setObjectName(QStringLiteral("1055"));
  m_ok->setObjectName(QStringLiteral("1"));
  m_cancel->setObjectName(QStringLiteral("2"));
}

// The ids here and in Button must stay equal to the object names given in DoDataExchange; an
// unknown id gives nullptr.
QLabel* CAGPSDlg::Label(int id) const {
  return id == 1052 ? m_start : id == 1053 ? m_end : id == 1054 ? m_validity : nullptr;
}
QPushButton* CAGPSDlg::Button(int id) const {
  return id == 1055 ? m_clear : id == 1 ? m_ok : id == 2 ? m_cancel : nullptr;
}

int CAGPSDlg::DoModal() {
  OnInitDialog();
  // A read that failed has told the user and closed the dialog: there is nothing to show.
  if (!IsWindowAlive()) return IDCANCEL;
  return CExtResizableDialog::DoModal();
}

BOOL CAGPSDlg::OnInitDialog() {
  setWindowTitle(Q(LoadUiString(200)));
  FILETIME start{}, end{};
  bool hasData = false;
  // A failed read cancels the dialog before it is shown, and DoModal then returns IDCANCEL.
  if (ReadWindow(&start, &end, &hasData)) ShowWindowTimes(start, end, hasData);
  else OnCancel();
  m_ok->setText(Q(LoadUiString(204)));
  m_clear->setText(Q(LoadUiString(209)));
  m_cancel->setText(Q(LoadUiString(203)));
  return TRUE;
}

bool CAGPSDlg::ReadWindow(FILETIME* start, FILETIME* end, bool* hasData) {
  CSportProjMgr* mgr = CSportProjMgr::GetInstance();
  mgr->ShowProgressWindows();
  GPSDeviceLink_C link(3, GetGPSAutoScan(), GetGPSComPort(), AgpsProgressCallback, nullptr);
  EpoWindow_S window;
  const int code = link.ReadEpoWindow(&window);
  // Code 18 gets string 207 instead of ShowGPSErrorMessage. On either failure start, end and
  // hasData stay as the caller initialised them.
  if (code == 18) {
    Box(207);
    return false;
  }
  if (code != 0) {
    mgr->HideProgressWindows();
    ShowGPSErrorMessage(code);
    return false;
  }
  *hasData = window.GetStartFileTime(start);
  window.GetEndFileTime(end);
  mgr->HideProgressWindows();
  return true;
}

void CAGPSDlg::ShowWindowTimes(FILETIME start, FILETIME end, bool hasData) {
  if (!hasData) {
    m_start->setText(Q(LoadUiString(208)) + QStringLiteral(": --"));
    m_end->setText(Q(LoadUiString(198)) + QStringLiteral(": --"));
    m_validity->setText(Q(LoadUiString(206)));
    return;
  }
  m_start->setText(TimeText(208, start));
  m_end->setText(TimeText(198, end));
  const uint64_t now = EpoTicks(g_clock());
  const uint64_t until = EpoTicks(end);
  // Compared before subtracting because the ticks are unsigned and a past end would wrap to a huge
  // remainder. A day is 864000000000 ticks and an hour 36000000000: with 53.5 hours left, days is
  // 2, the rest gives hours 5, and the half hour is dropped. An end equal to now takes the other
  // branch.
  if (until > now) {
    const uint64_t remaining = until - now;
    const uint64_t days = remaining / 864000000000ull;
    const uint64_t hours = (remaining - days * 864000000000ull) / 36000000000ull;
    utStr_C text;
    text.Format(LoadUiString(205).c_str(), int(days), int(hours));
    m_validity->setText(QString::fromStdU16String(text.GetBuffer()));
  } else {
    m_validity->setText(Q(LoadUiString(201)));
  }
}

void CAGPSDlg::OnOK() {
  CSportProjMgr* mgr = CSportProjMgr::GetInstance();
  mgr->ShowProgressWindows();
  GPSDeviceLink_C link(3, GetGPSAutoScan(), GetGPSComPort(), AgpsProgressCallback, nullptr);
  EpoWindow_S window;
  const int code = link.UpdateEpo(&window);
  // Quiet mode comes here for every code, so a failed update shows no message. Otherwise the
  // labels are refreshed from the window UpdateEpo was given, without a second read, and the
  // dialog stays open.
  if (m_quiet || code == 0) {
    mgr->HideProgressWindows();
    if (!m_quiet) {
      Box(202);
      FILETIME start{}, end{};
      const bool hasData = window.GetStartFileTime(&start);
      window.GetEndFileTime(&end);
      ShowWindowTimes(start, end, hasData);
    }
    return;
  }
  ShowGPSErrorMessage(code);
}

void CAGPSDlg::OnClearAgps() {
  CSportProjMgr* mgr = CSportProjMgr::GetInstance();
  mgr->ShowProgressWindows();
  GPSDeviceLink_C link(3, GetGPSAutoScan(), GetGPSComPort(), AgpsProgressCallback, nullptr);
  const int code = link.ClearEpo();
  if (code != 0) {
    ShowGPSErrorMessage(code);
    return;
  }
  mgr->HideProgressWindows();
  Box(199);
  // The cleared state is shown without asking the logger again; with hasData false the zero times
  // are not used.
  ShowWindowTimes(FILETIME{}, FILETIME{}, false);
}
