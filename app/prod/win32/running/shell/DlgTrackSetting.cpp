/*
 * Shows the workouts in a grid where each can be tied to a race, and announces the picks on OK.
 * The opener must set the race lines and assignments before the dialog first shows, because
 * showEvent fills the grid just once. FillRows turns them into rows and preset choices, and
 * OnCellChanged updates the stored choice when the user picks. OnConfirm reads these stored
 * choices, not the drop-down lists, and fires them before it closes the dialog.
 */
#include "app/prod/win32/running/shell/DlgTrackSetting.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>
#include <ctime>

#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/EventHub.h"
#include "base/utFormat.h"
#include "base/utList.h"
#include "base/utReplace.h"
#include "base/utUnicode.h"
#include "platform/qt_text.h"

namespace {

constexpr int kRaceColumn = 3;

// The high half counts units of 2^32: high 1 and low 5 give 4294967301.
std::uint64_t SettingTicks(const FILETIME& time) { return (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

// The calendar fields of a time in 100-ns units since 1601, without any zone shift.
std::tm Fields(std::uint64_t ticks) {
  // Whole seconds, moved from 1601 to the 1970 epoch: 116444736000000000 ticks become 0, which is
  // 1970-01-01 00:00. A local time was shifted before, so reading it as UTC shows it unchanged.
  const std::time_t seconds = std::time_t(ticks / 10000000ULL) - std::time_t(11644473600LL);
  std::tm out{};
  gmtime_r(&seconds, &out);
  return out;
}

bool StartsWith(const std::u16string& text, std::u16string_view head) { return text.compare(0, head.size(), head) == 0; }

// A decimal number of the whole text; `fallback` otherwise.
int Decimal(const std::u16string& text, int fallback) {
  // "42" gives 42 and "-1" gives -1; "42km", " 42", an empty text and a number too large for an
  // int give the fallback.
  const std::string narrow = Utf16ToUtf8(text);
  int value = 0;
  const auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  return ec == std::errc() && end == narrow.data() + narrow.size() && !narrow.empty() ? value : fallback;
}

}  // namespace

void ParseRaceLines(const std::vector<std::u16string>& lines, std::vector<std::u16string>& texts,
                    std::vector<int>& ids) {
  texts.clear();
  ids.clear();
  if (lines.size() <= 1) return;
  // A name holds for the distance lines after it. "raceName:City%20Run", "raceItemID:7", "42.195",
  // "raceItemID:8", "10" give "City Run - Marathon" with id 7 and "City Run - 10 km" with id 8.
  // Ids pair with distances by order alone, wherever they stand.
  std::u16string raceName;
  std::vector<std::u16string> idTexts;
  for (const std::u16string& line : lines) {
    if (StartsWith(line, u"raceName:")) {
      raceName = line.substr(9);
      ReplaceAll(raceName, u"%20", u" ");
    } else if (StartsWith(line, u"raceItemID:")) {
      idTexts.push_back(line.substr(11));
    } else if (line == u"42.195") {
      texts.push_back(utFormat(u"%s - Marathon", raceName.c_str()));
    } else if (line == u"21.0975") {
      texts.push_back(utFormat(u"%s - Half-Marathon", raceName.c_str()));
    } else {
      texts.push_back(utFormat(u"%s - %s km", raceName.c_str(), line.c_str()));
    }
  }
  // An item is offered only with the id that it reports.
  if (texts.size() > idTexts.size()) texts.resize(idTexts.size());
  // An id that is not a number becomes 0, the same value as training. Ids beyond the last text are
  // ignored.
  for (std::size_t k = 0; k < texts.size(); ++k) ids.push_back(Decimal(idTexts[k], 0));
}

CGridTrackListWnd::CGridTrackListWnd(CDlgTrackSetting* owner, QWidget* parent)
    : QTableWidget(parent), ownerDialog(owner) {}

void CGridTrackListWnd::Fill() {
  // Stays empty when no user is active, and the grid then shows its headers without rows.
  std::vector<TrackRowSource_S> workouts;
  if (CSportUser* user = CSportProjMgr::GetInstance()->GetActiveUser()) {
    utList_C<CSportTrack*> tracks;
    user->QueryTracks(TrackFilterStru{}, tracks, false);
    for (utListNode_S* at = tracks.GetHeadPosition(); at != nullptr;) {
      CSportTrack* track = tracks.GetNext(at);
      if (track == nullptr || track->IsAnalysisUploaded()) continue;
      TrackRowSource_S row;
      row.localStart = SettingTicks(track->GetTimeRange(true).start);
      row.utcStart = SettingTicks(track->GetTimeRange(false).start);
      row.distanceKm = track->GetTotalDistance();
      // 100-ns units to whole seconds, the rest dropped: 36009999999 units are 3600 seconds.
      row.totalSeconds = std::int64_t(track->GetTotalTime() / 10000000ULL);
      workouts.push_back(row);
    }
  }
  FillRows(workouts);
}

void CGridTrackListWnd::FillRows(const std::vector<TrackRowSource_S>& workouts) {
  // `rowCount` is this class's own member and hides the table's method of that name; columnCount()
  // is the table's. Dropping the rows also deletes the old drop-down lists.
  if (rowCount > 0 || columnCount() > 0) {
    clear();
    setRowCount(0);
    setColumnCount(0);
  }
  columns = {QStringLiteral("Date"), QStringLiteral("Distance"), QStringLiteral("Total Time"), QStringLiteral("Race")};
  setColumnCount(int(columns.size()));
  setHorizontalHeaderLabels(columns);
  const int widths[] = {120, 100, 100, 180};
  for (int c = 0; c < columnCount(); ++c) setColumnWidth(c, widths[c]);
  setEditTriggers(QAbstractItemView::NoEditTriggers);

  rowCount = int(workouts.size());
  // Starts each row at 0, so a workout without an assignment or a pick is reported as training.
  chosenRace.assign(workouts.size(), 0);
  setRowCount(rowCount);
  std::vector<std::u16string> itemTexts;
  std::vector<int> itemIds;
  ParseRaceLines(raceLines, itemTexts, itemIds);
  // An odd list cannot pair its keys with positions: it assigns nothing.
  const std::size_t half = raceAssignments.size() % 2 == 0 ? raceAssignments.size() / 2 : 0;

  for (int row = 0; row < rowCount; ++row) {
    const TrackRowSource_S& w = workouts[std::size_t(row)];
    const std::tm local = Fields(w.localStart);
    setItem(row, 0, new QTableWidgetItem(Q(utFormat(u"%d/%d/%d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                                                    local.tm_mday, local.tm_hour, local.tm_min))));
    setItem(row, 1, new QTableWidgetItem(Q(utFormat(u"%.3f km", w.distanceKm))));
    const std::int64_t s = w.totalSeconds;
    // 3725 seconds are shown as 1:02:05.
    setItem(row, 2, new QTableWidgetItem(Q(utFormat(u"%d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60)))));

    auto* race = new QComboBox;
    // Training takes position 0, so the parsed items begin at 1: an assigned position "2" selects
    // the second item.
    race->addItem(QStringLiteral("Training"), 0);
    for (std::size_t k = 0; k < itemTexts.size(); ++k) race->addItem(Q(itemTexts[k]), itemIds[k]);
    race->setCurrentIndex(0);
    const std::tm utc = Fields(w.utcStart);
    // The key must match to the minute and has no leading zeros in the date, as in "2020-3-7
    // 06:05". It uses UTC, while the row displays local time.
    const std::u16string key = utFormat(u"%d-%d-%d %02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                                        utc.tm_hour, utc.tm_min);
    for (std::size_t k = 0; k < half; ++k) {
      if (raceAssignments[k] != key) continue;
      // The second half of the list holds a position in the drop-down list, not a race id; the id
      // is read from the item found there. A text that is no number becomes -1 and fails the range
      // test.
      const int position = Decimal(raceAssignments[half + k], -1);
      if (position >= 0 && position < race->count()) {
        race->setCurrentIndex(position);
        chosenRace[std::size_t(row)] = race->itemData(position).toInt();
      } else {
        chosenRace[std::size_t(row)] = 0;
      }
    }
    setCellWidget(row, kRaceColumn, race);
    // Only a pick of the user counts, not the selection made here.
    connect(race, &QComboBox::activated, this, [this, race] {
      // The row is looked up at the time of the pick, by the widget that sent it.
      for (int r = 0; r < rowCount; ++r)
        if (cellWidget(r, kRaceColumn) == race) OnCellChanged(r, kRaceColumn);
    });
  }
  viewport()->update();
}

void CGridTrackListWnd::OnCellChanged(int row, int column) {
  if (column != kRaceColumn || row < 0 || row >= rowCount) return;
  auto* race = qobject_cast<QComboBox*>(cellWidget(row, column));
  if (race == nullptr || race->currentIndex() < 0) return;
  chosenRace[std::size_t(row)] = race->currentData().toInt();
}

void CGridTrackListWnd::GetChoices(int& count, std::vector<int>& chosen) const {
  count = rowCount;
  chosen = chosenRace;
}

CDlgTrackSetting::CDlgTrackSetting(QWidget* parent)
    : CExtResizableDialog(parent), fGrid(new CGridTrackListWnd(this, this)), fOk(new QPushButton(QStringLiteral("OK"), this)) {
  setWindowTitle(QStringLiteral("Track Setting"));
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(fOk);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Track Setting:"), this));
  layout->addWidget(fGrid, 1);
  layout->addWidget(line);
  layout->addLayout(buttons);
  resize(600, 320);
  connect(fOk, &QPushButton::clicked, this, [this] { OnConfirm(); });
}

void CDlgTrackSetting::showEvent(QShowEvent* event) {
  // Showing the dialog again must not fill the grid again, as that would throw away the user's
  // picks.
  if (!fInitDone) {
    fInitDone = true;
    OnInitDialog();
  }
  CExtResizableDialog::showEvent(event);
}

BOOL CDlgTrackSetting::OnInitDialog() {
  fGrid->Fill();
  fOk->setFlat(false);
  return TRUE;
}

void CDlgTrackSetting::OnConfirm() {
  int count = 0;
  std::vector<int> chosen;
  fGrid->GetChoices(count, chosen);
  std::vector<std::u16string> choices;
  // Rows with the picks 7, none and 8 send "7", "0", "8".
  for (int row = 0; row < count; ++row) choices.push_back(utFormat(u"%d", chosen[std::size_t(row)]));
  // The vector is local to this method, so a receiver must copy what it wants to keep.
  CEventHub::GetInstance().Fire(-1, 349, &choices);
  EndDialog(IDOK);
}
