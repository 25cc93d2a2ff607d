// The track setting grid: race items from the opener's lines, the assignments that preselect them,
// a user's pick, and what OK announces.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "app/prod/win32/running/shell/DlgTrackSetting.h"
#include "base/EventHub.h"
#include "tests/support/qt_app.h"

namespace {

// 100-ns units since 1601 of a UTC calendar time.
std::uint64_t At(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // The constant is the seconds from 1601 to 1970, added before scaling to 100-ns units:
  // 1970-01-01 00:00 gives 116444736000000000. timegm reads the fields as UTC, so the machine's
  // zone has no effect.
  return (std::uint64_t(timegm(&t)) + 11644473600ULL) * 10000000ULL;
}

QStringList Items(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

// Each distance pairs with the id at the same place, so the second distance 21.0975 belongs to id
// 8. Distances are matched as text: 42.195 becomes Marathon, while 42.1950 keeps its digits and
// gets km.
TEST(RaceLines, NameTheItemsByTheirDistanceAndPairThemWithIds) {
  struct Case {
    const char* name;
    std::vector<std::u16string> lines;
    std::vector<std::u16string> texts;
    std::vector<int> ids;
  } cases[] = {
      {"the three distance forms",
       {u"raceName:City%20Run", u"raceItemID:7", u"raceItemID:8", u"raceItemID:9", u"42.195", u"21.0975", u"10"},
       {u"City Run - Marathon", u"City Run - Half-Marathon", u"City Run - 10 km"},
       {7, 8, 9}},
      {"text comparisons only", {u"raceName:Bay", u"raceItemID:1", u"raceItemID:2", u"42.1950", u"42.2"},
       {u"Bay - 42.1950 km", u"Bay - 42.2 km"}, {1, 2}},
      {"an item without id is not offered", {u"raceName:A", u"raceItemID:5", u"42.195", u"10"}, {u"A - Marathon"}, {5}},
      {"one line is no list", {u"raceName:A"}, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> texts;
    std::vector<int> ids;
    ParseRaceLines(c.lines, texts, ids);
    EXPECT_EQ(texts, c.texts) << c.name;
    EXPECT_EQ(ids, c.ids) << c.name;
  }
}

struct Announced {
  int sender = 0;
  std::vector<std::u16string> choices;
  int count = 0;
};

int RecordTrackChoices(int sender, int event, void* data, void* user) {
  auto* seen = static_cast<Announced*>(user);
  // This check must come before the cast below, which takes data for a vector of strings on event
  // 349 only.
  if (event != 349) return 0;
  seen->sender = sender;
  seen->choices = *static_cast<std::vector<std::u16string>*>(data);
  ++seen->count;
  return 0;
}

TEST(TrackSetting, RowsShowTheWorkoutsAndOkAnnouncesThePicks) {
  auto app = vztest::MakeTestApplication();
  Announced seen;
  // The callback writes through the pointer to the local seen, so the registration must end before
  // seen goes out of scope.
  const int hub = CEventHub::GetInstance().Register(&RecordTrackChoices, &seen);
  {
    CDlgTrackSetting dialog;
    CGridTrackListWnd* grid = dialog.Grid();
    // Positions count from 1 and Training takes combo index 0, so position 2 is index 2, the
    // Half-Marathon with id 12.
    grid->raceLines = {u"raceName:City%20Run", u"raceItemID:11", u"raceItemID:12", u"raceItemID:13",
                       u"42.195",              u"21.0975",       u"10"};
    // The first workout's UTC start is assigned to position 2; the second key matches nothing.
    grid->raceAssignments = {u"2024-5-1 06:05", u"2024-5-2 07:00", u"2", u"1"};
    const std::int64_t hms = 3 * 3600 + 4 * 60 + 5;
    // Both lists must be set before this call, which builds the combos from them. A row shows its
    // first time; the second, in UTC, is what the assignment keys are compared with: 06:05
    // matches, 08:05 would not.
    grid->FillRows({{At(2024, 5, 1, 8, 5), At(2024, 5, 1, 6, 5), 42.195, hms},
                    {At(2024, 5, 3, 9, 30), At(2024, 5, 3, 7, 30), 10.0, 3000}});
    ASSERT_EQ(grid->QTableWidget::rowCount(), 2);
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("2024/5/1 08:05"));
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("42.195 km"));
    EXPECT_EQ(grid->item(0, 2)->text(), QStringLiteral("3:04:05"));
    EXPECT_EQ(grid->item(1, 2)->text(), QStringLiteral("0:50:00"));
    auto* first = qobject_cast<QComboBox*>(grid->cellWidget(0, 3));
    auto* second = qobject_cast<QComboBox*>(grid->cellWidget(1, 3));
    // A missing or different cell widget gives null from the cast, so the test stops here before
    // using it.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(Items(first), (QStringList{QStringLiteral("Training"), QStringLiteral("City Run - Marathon"),
                                         QStringLiteral("City Run - Half-Marathon"), QStringLiteral("City Run - 10 km")}));
    EXPECT_EQ(first->currentIndex(), 2) << "assigned";
    EXPECT_EQ(second->currentIndex(), 0) << "no assignment: Training";

    second->setCurrentIndex(3);
    // Qt sends activated only for a user's action, not for setCurrentIndex, so the test emits it
    // itself.
    emit second->activated(3);  // the user's pick
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), IDOK);
  }
  CEventHub::GetInstance().Unregister(hub);
  EXPECT_EQ(seen.count, 1);
  EXPECT_EQ(seen.sender, -1);
  // The announced values are race item ids as text, one per row: index 2 gives 12, the pick at
  // index 3 gives 13.
  EXPECT_EQ(seen.choices, (std::vector<std::u16string>{u"12", u"13"}));
}

TEST(TrackSetting, AnOddAssignmentListAndAMissingPositionAssignNothing) {
  auto app = vztest::MakeTestApplication();
  struct Case {
    const char* name;
    std::vector<std::u16string> assignments;
  } cases[] = {
      {"odd list", {u"2024-5-1 06:05", u"2024-5-1 06:05", u"1"}},
      {"no item at that position", {u"2024-5-1 06:05", u"9"}},
  };
  // The one row's start equals the key, so only the list can stop the assignment: three entries do
  // not split into keys and values, and position 9 exceeds the single item.
  for (const Case& c : cases) {
    CGridTrackListWnd grid(nullptr);
    grid.raceLines = {u"raceName:R", u"raceItemID:4", u"10"};
    grid.raceAssignments = c.assignments;
    grid.FillRows({{At(2024, 5, 1, 6, 5), At(2024, 5, 1, 6, 5), 10.0, 60}});
    int count = 0;
    std::vector<int> chosen;
    grid.GetChoices(count, chosen);
    EXPECT_EQ(count, 1) << c.name;
    // 0 stands for Training; the item itself would give its id 4.
    EXPECT_EQ(chosen, std::vector<int>{0}) << c.name;
    EXPECT_EQ(qobject_cast<QComboBox*>(grid.cellWidget(0, 3))->currentIndex(), 0) << c.name;
  }
}

}  // namespace
