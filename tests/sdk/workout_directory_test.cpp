// The workout directory of sector 0, the selection check and the summary block.
#include <gtest/gtest.h>

#include <cstring>

#include "sdk/WorkoutDirectory.h"
#include "tests/sim/WatchFixtures.h"

namespace {

using namespace vellix;
using vzsim::Bytes;

// Checks the decoding of sector 0 into sessions and used sectors, the check of a caller's
// selection against those sessions, and the layout of the summary block. Parse writes raw list
// bytes into a fixture watch and decodes its sector 0, so the list cases run through the real
// parser without a simulated link. Its directory starts with a dummy session, which would show up
// in the counts if parsing appended instead of replacing.
SessionDirectory Parse(const Bytes& list) {
  vzsim::WatchFixture watch;
  watch.SetListBytes(list);
  SessionDirectory directory{{42}};  // parsing replaces what was there
  ParseSessionDirectory(watch.Sector(0), directory);
  return directory;
}

Bytes Repeat(const Bytes& unit, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

TEST(WorkoutDirectory, SessionListsParse) {
  // 1919 pairs take 3838 bytes, and the two added below fill the 3840-byte area exactly. That last
  // run has no 0xFF after it, so it is not a session.
  Bytes open = Repeat({1, 0xFF}, 1919);
  open.insert(open.end(), {2, 3});  // fills the area, still open at its end
  struct Case {
    const char* name;
    Bytes list;
    size_t sessions;
    SessionSectors last;
  } cases[] = {
      {"empty", {0xFF, 5, 0xFF}, 0, {}},
      {"two sessions", {5, 6, 0xFF, 7, 0xFF, 0xFF}, 2, {7}},
      {"second mark ends the list", {5, 0xFF, 0xFF, 7, 0xFF}, 1, {5}},
      {"an open run at the end is dropped", open, 1919, {1}},
      {"as many sessions as the area holds", Repeat({9, 0xFF}, 1920), 1920, {9}},
      {"one run over the whole area", Repeat({4}, 3840), 0, {}},
  };
  for (const auto& c : cases) {
    const SessionDirectory directory = Parse(c.list);
    ASSERT_EQ(directory.size(), c.sessions) << c.name;
    // back() on an empty directory is undefined, so the cases with no session skip it.
    if (c.sessions) {
      EXPECT_EQ(directory.back(), c.last) << c.name;
    }
  }
  EXPECT_EQ(Parse({5, 6, 0xFF, 7, 0xFF}).front(), (SessionSectors{5, 6}));
}

TEST(WorkoutDirectory, BitmapMarksTheFixtureSectors) {
  vzsim::WatchFixture watch;
  vzsim::SessionSpec spec;
  // The first sector holds the record, so with two point sectors the session owns 1, 2 and 3.
  // Sector 0 is marked used as well.
  spec.stream = vzsim::FullPoints({}, 200).Data();  // 5000 bytes: two point sectors
  EXPECT_EQ(watch.AddSession(spec), (std::vector<uint8_t>{1, 2, 3}));
  std::array<std::uint8_t, 256> used{};
  DecodeSectorBitmap(watch.Sector(0), used);
  for (int s = 0; s < 256; ++s) EXPECT_EQ(used[s], s <= 3 ? 1 : 0) << s;
}

TEST(WorkoutDirectory, SelectionIsCheckedAgainstTheDirectory) {
  const SessionDirectory directory{{5, 6}, {7}, {8, 9, 10}};
  // Starts nonzero so that the empty selection must really write 0.
  std::uint32_t total = 99;
  EXPECT_TRUE(CheckSelection({}, directory, total));
  EXPECT_EQ(total, 0u);
  EXPECT_TRUE(CheckSelection({2, 0, 2}, directory, total));
  // Repeated entries count each time: 3 + 2 + 3 sectors.
  EXPECT_EQ(total, 8u);
  // Index 3 is one past the last session, and one bad entry refuses the whole selection.
  EXPECT_FALSE(CheckSelection({0, 3, 1}, directory, total));
  EXPECT_FALSE(CheckSelection({0}, {}, total));
  // More than 255 entries and sectors: nothing wraps.
  EXPECT_TRUE(CheckSelection(std::vector<std::uint32_t>(300, 2), directory, total));
  EXPECT_EQ(total, 900u);
}

TEST(WorkoutDirectory, SummaryBlockHoldsTheCountAndTheRecords) {
  EXPECT_EQ(BuildSummaryBlock({}), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  std::vector<WatchSessionRecord> records(3);
  // A different fill byte per record exposes swapped or shifted records.
  for (int r = 0; r < 3; ++r) std::memset(&records[r], 0x10 + r, sizeof records[r]);
  const std::vector<std::uint8_t> block = BuildSummaryBlock(records);
  ASSERT_EQ(block.size(), 4u + 3 * 48);
  EXPECT_EQ(block[0], 3);
  // The count is four bytes, lowest first, ahead of the 48-byte records.
  EXPECT_EQ(block[1] | block[2] | block[3], 0);
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 48; ++i) ASSERT_EQ(block[4 + 48 * r + i], 0x10 + r);
}

}  // namespace
