#pragma once
// CDlgTrackSetting and its grid CGridTrackListWnd: one row per workout of the active user (those
// whose analysis is not uploaded yet) with a Race drop-down list. OK announces the chosen race of
// every row as event 349, whose data is a std::vector<std::u16string> of decimal race item ids
// (0 for training), in row order. The opener supplies the race lines and the assignments.
#include <cstdint>
#include <string>
#include <vector>

#include <QTableWidget>

#include "app/prod/win32/running/shell/UiKit.h"

class CDlgTrackSetting;
class QPushButton;

// A workout as a row shows it: its start in local time and in UTC (each 100-ns units since 1601),
// distance in kilometres and total time in seconds.
struct TrackRowSource_S {
  std::uint64_t localStart = 0;
  std::uint64_t utcStart = 0;
  double distanceKm = 0;
  std::int64_t totalSeconds = 0;
};

class CGridTrackListWnd : public QTableWidget {
 public:
  explicit CGridTrackListWnd(CDlgTrackSetting* owner, QWidget* parent = nullptr);

  // Columns and one row per workout of the active user whose analysis is not uploaded.
  void Fill();
  // The same with the given workouts.
  void FillRows(const std::vector<TrackRowSource_S>& workouts);
  // A user's pick in the Race cell of `row`: the row's choice becomes the item's data.
  void OnCellChanged(int row, int column);
  void GetChoices(int& count, std::vector<int>& chosen) const;

  // The race items: "raceName:<name>" and "raceItemID:<id>" lines and distance lines (used only
  // when there is more than one line).
  std::vector<std::u16string> raceLines;
  // Workout keys ("%d-%d-%d %02d:%02d" of the UTC start) followed by as many race positions.
  std::vector<std::u16string> raceAssignments;

 private:
  CDlgTrackSetting* ownerDialog;
  int rowCount = 0;
  std::vector<int> chosenRace;
  QStringList columns;
};

class CDlgTrackSetting : public CExtResizableDialog {
 public:
  explicit CDlgTrackSetting(QWidget* parent = nullptr);

  BOOL OnInitDialog();
  // Announces the choices (event 349, sender -1) and ends the dialog with OK.
  void OnConfirm();

  CGridTrackListWnd* Grid() const { return fGrid; }
  QPushButton* OkButton() const { return fOk; }

 protected:
  // The grid is filled when the dialog first shows, after the opener gave it the race lists.
  void showEvent(QShowEvent* event) override;

 private:
  CGridTrackListWnd* fGrid;
  QPushButton* fOk;
  bool fInitDone = false;
};

// The item texts and ids of the race lines, paired in order; an item without an id is left out.
void ParseRaceLines(const std::vector<std::u16string>& lines, std::vector<std::u16string>& texts,
                    std::vector<int>& ids);
