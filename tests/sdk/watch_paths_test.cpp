// The ten paths end to end: reading them as ten blocks, writing them through SetPaths and SetPaths_Ex
// and reading them back, with the waypoint area laid out as the watch keeps it.
#include <chrono>

#include "tests/sdk/sim_operation.h"

namespace {

using vzsim::Bytes;
using vzsim::FixtureWaypoint;

// Runs the path operations against a simulated watch whose flash is laid out by a fixture, then
// compares the messages the caller received and the bytes left in flash. Waypoint() derives a
// point from its path and index alone, so a test can build the expected result anew through
// PathBlock() instead of keeping what it sent. The fixture is filled before Install() and the
// message loop runs to the operation's end before results are looked at. Two of the write tests
// then clear the caller's messages and read the paths back, which checks both directions together.
constexpr uint32_t kArea = 0xF9000;

// Every field depends on p or k, so a point that lands in the wrong slot or path shows up in the
// comparison. Every third name carries an ñ, which has its own code on the watch: k = 3 gives
// Señal3, k = 4 gives WPE.
FixtureWaypoint Waypoint(int p, int k) {
  FixtureWaypoint w;
  w.first = uint32_t(0x01000000 * p + k);
  w.second = uint32_t(0xA0000000u + 7 * k);
  for (int i = 0; i < 6; ++i) w.six[i] = uint8_t(p * 16 + k + i);
  w.name = k % 3 == 0 ? u"Señal" + std::u16string(1, u'0' + char16_t(k % 10)) : u"WP" + std::u16string(1, u'A' + char16_t(k % 26));
  return w;
}

std::vector<FixtureWaypoint> Waypoints(int p, int count) {
  std::vector<FixtureWaypoint> out;
  for (int k = 0; k < count; ++k) out.push_back(Waypoint(p, k));
  return out;
}

// The path block as the caller must receive it.
Bytes PathBlock(int p, const std::u16string& name, const std::vector<FixtureWaypoint>& points) {
  // The second byte is the name's length in bytes, two for each UTF-16 unit, so Forêt gives 10.
  // The units follow low byte first and without a terminator.
  Bytes out = {uint8_t(p), uint8_t(2 * name.size())};
  for (char16_t c : name) {
    out.push_back(uint8_t(c));
    out.push_back(uint8_t(c >> 8));
  }
  out.push_back(uint8_t(points.size()));
  for (const auto& w : points) {
    const Bytes b = w.CallerBytes();
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

struct PathOps : vztest::SimOperation {
  void GetPaths() { Bind<void(HWND, BOOL)>("GetPaths")(caller.Window(), FALSE); }
  void SetPaths(const std::vector<std::vector<FixtureWaypoint>>& paths, const std::vector<std::u16string>& names) {
    // Sized at once so that the inner vectors stay where they are: list keeps raw pointers to
    // their data. Each pointer is taken only after its path is complete, because push_back may
    // move the buffer. These arrays end with this helper, before a test starts to wait for the
    // operation's end.
    std::vector<std::vector<VellixPathPoint>> points(paths.size());
    std::vector<VellixPath> list;
    for (size_t p = 0; p < paths.size(); ++p) {
      for (const auto& w : paths[p]) {
        VellixPathPoint point;
        const Bytes b = w.CallerBytes();
        std::memcpy(point.bytes, b.data(), sizeof point.bytes);
        points[p].push_back(point);
      }
      list.push_back({points[p].data(), int32_t(points[p].size())});
    }
    std::vector<const char16_t*> namePointers;
    for (const auto& n : names) namePointers.push_back(n.c_str());
    Bind<void(HWND, const VellixPath*, int, const char16_t* const*, int, BOOL)>("SetPaths")(
        caller.Window(), list.data(), int(list.size()), namePointers.data(), int(namePointers.size()), FALSE);
  }
  std::vector<Bytes> PathBlocks() const {
    std::vector<Bytes> out;
    for (const auto& m : Results())
      if (m.code == VELLIX_MSG_PATH) out.emplace_back(m.bytes.begin(), m.bytes.end());
    return out;
  }
};

TEST_F(PathOps, TenBlocksComeBackByteForByte) {
  const auto first = Waypoints(0, 2);
  const auto second = Waypoints(1, 72);  // waypoint 71 is slot 170: the first slot of the area's second sector
  const auto third = Waypoints(2, 99);
  fixture.SetPath(0, u"Forêt", first, 32);
  fixture.SetPath(1, u"Long way round the lake", second, 32);
  fixture.SetPath(2, u"Full", third, 32, 120);  // a count above 99 reads as 99
  // Path 9 needs its own case because u'1' + 9 is a colon, not a digit; the others run from Path4
  // to Path9.
  for (int p = 3; p < 10; ++p) fixture.SetPath(p, u"Path" + std::u16string(p == 9 ? u"10" : std::u16string(1, u'1' + char16_t(p))), {}, 32);
  fixture.Install(watch);
  // Checks the fixture's own layout before the operation relies on it. A sector holds 170 slots of
  // 24 bytes and a path takes 99 slots, so path 1 starts at slot 99 and crosses into the next
  // sector.
  EXPECT_EQ(watch.ReadFlash(kArea + 4096, 24), second[71].SlotBytes());

  GetPaths();
  RunUntilOver();  // the end posts nothing after the last progress
  const auto blocks = PathBlocks();
  ASSERT_EQ(blocks.size(), 10u) << Codes();
  EXPECT_EQ(blocks[0], PathBlock(0, u"Forêt", first));
  EXPECT_EQ(blocks[1], PathBlock(1, u"Long way round the lake", second));
  EXPECT_EQ(blocks[2], PathBlock(2, u"Full", third));
  EXPECT_EQ(blocks[3], PathBlock(3, u"Path4", {}));
  EXPECT_EQ(blocks[9], PathBlock(9, u"Path10", {}));
  EXPECT_EQ(ErrorCount(), 0) << Codes();
  EXPECT_EQ(CountOf(VELLIX_MSG_NO_PATHS), 0);
  EXPECT_FLOAT_EQ(Progress().back(), 100.0f);
  EXPECT_EQ(Results().back().code, unsigned(VELLIX_MSG_PATH));
}

TEST_F(PathOps, AWatchWithoutPathsSaysSoAfterItsPause) {
  // Ten zero counts mean ten empty paths, and these give one VELLIX_MSG_NO_PATHS instead of ten
  // empty blocks.
  fixture.Put(1280, Bytes(10, 0));
  fixture.Install(watch);
  const auto start = std::chrono::steady_clock::now();
  GetPaths();
  RunToEnd({VELLIX_MSG_NO_PATHS});
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  ASSERT_EQ(Results().size(), 1u) << Codes();
  EXPECT_EQ(Results()[0].code, unsigned(VELLIX_MSG_NO_PATHS));
  EXPECT_FLOAT_EQ(Progress().back(), 100.0f);
  EXPECT_EQ(watch.CommandCount(0x12), 32);  // sector 0 only
}

TEST_F(PathOps, WrittenPathsReadBackAndLeaveTheAreaAsTheWatchKeepsIt) {
  fixture.Install(watch);
  watch.SetProtection(true);
  std::vector<std::vector<FixtureWaypoint>> paths(10);
  // An empty path still needs an entry here, since both lists must have ten. Its text is not
  // stored: path 2 ends up as Path3 in flash.
  std::vector<std::u16string> names(10, u"unused");
  paths[0] = Waypoints(0, 3);
  names[0] = u"Niño and a name longer than thirty-two";
  paths[1] = Waypoints(1, 100);  // one more than the path's slots
  names[1] = u"Hundred";
  paths[4] = Waypoints(4, 256);  // 256 points must not read back as an empty path
  names[4] = u"Many";
  SetPaths(paths, names);
  RunToEnd({VELLIX_MSG_PATHS_WRITTEN});
  ASSERT_EQ(Results().size(), 1u) << Codes();
  EXPECT_EQ(Results()[0].code, unsigned(VELLIX_MSG_PATHS_WRITTEN));
  // Only these exact values are kept from the progress, so others in between do not matter, but a
  // missing, repeated or misplaced step fails. Comparing floats for equality works here because
  // small whole numbers are exact.
  const std::vector<float> expectedSteps = {12, 24, 36, 48, 60, 72, 84, 100};
  std::vector<float> steps;
  for (float f : Progress())
    if (std::find(expectedSteps.begin(), expectedSteps.end(), f) != expectedSteps.end()) steps.push_back(f);
  EXPECT_EQ(steps, expectedSteps);

  const Bytes sector0 = watch.ReadFlash(0, 4096);
  const Bytes counts(sector0.begin() + 1280, sector0.begin() + 1290);
  EXPECT_EQ(counts, (Bytes{3, 99, 0, 0, 99, 0, 0, 0, 0, 0}));
  EXPECT_EQ(sector0[1536 + 32 + 7], 0);  // "Hundred", 0-padded
  EXPECT_EQ(Bytes(sector0.begin() + 1536 + 64, sector0.begin() + 1536 + 70), (Bytes{'P', 'a', 't', 'h', '3', 0}));
  EXPECT_EQ(sector0[1536 + 2], 0xB5);  // ñ
  const Bytes area = watch.ReadFlash(kArea, 6 * 4096);
  // 170 slots of 24 bytes fill 4080 bytes of a sector; the 16 left over must stay erased, as no
  // slot is split across two sectors.
  for (int s = 0; s < 6; ++s)
    EXPECT_EQ(Bytes(area.begin() + 4096 * s + 4080, area.begin() + 4096 * (s + 1)), Bytes(16, 0xFF)) << s;
  EXPECT_EQ(Bytes(area.begin() + 3 * 24, area.begin() + 2376), Bytes(2376 - 3 * 24, 0xFF));  // path 0's unused slots
  // Path 2 starts at slot 198, which is slot 28 of the second sector: 4096 + 28 × 24 = 4768.
  EXPECT_EQ(Bytes(area.begin() + 4768, area.begin() + 4768 + 24), Bytes(24, 0xFF));  // path 2: empty
  EXPECT_EQ(watch.RefusedWrites(), 0);

  caller.Clear();
  GetPaths();
  RunUntilOver();
  const auto blocks = PathBlocks();
  ASSERT_EQ(blocks.size(), 10u) << Codes();
  // Names are cut to 32 characters, which ends this one in the middle of its last word.
  EXPECT_EQ(blocks[0], PathBlock(0, u"Niño and a name longer than thir", paths[0]));
  EXPECT_EQ(blocks[1], PathBlock(1, u"Hundred", Waypoints(1, 99)));
  EXPECT_EQ(blocks[2], PathBlock(2, u"Path3", {}));
  EXPECT_EQ(blocks[4], PathBlock(4, u"Many", Waypoints(4, 99)));
}

TEST_F(PathOps, TheBlockFormWritesTheSame) {
  fixture.Install(watch);
  Bytes block(VELLIX_PATH_BLOCK_SIZE, 0);
  const auto points = Waypoints(3, 5);
  // A record is 64 bytes of name, one count byte and 99 points of 34 bytes: 65 + 3366 = 3431. Its
  // position in the block gives the path number, so this is path 3.
  uint8_t* record = block.data() + 3 * 3431;
  const std::u16string name = u"Sommet";
  // Writing the low bytes is enough for an ASCII name, as the block starts out zeroed and the high
  // bytes stay 0.
  for (size_t i = 0; i < name.size(); ++i) record[2 * i] = uint8_t(name[i]);
  record[64] = 5;
  for (size_t k = 0; k < points.size(); ++k) {
    const Bytes b = points[k].CallerBytes();
    std::copy(b.begin(), b.end(), record + 65 + 34 * k);
  }
  Bind<void(HWND, const uint8_t*, int, BOOL)>("SetPaths_Ex")(caller.Window(), block.data(), int(block.size()), FALSE);
  RunToEnd({VELLIX_MSG_PATHS_WRITTEN});
  caller.Clear();
  GetPaths();
  RunUntilOver();
  const auto blocks = PathBlocks();
  ASSERT_EQ(blocks.size(), 10u) << Codes();
  EXPECT_EQ(blocks[3], PathBlock(3, name, points));
  EXPECT_EQ(blocks[0], PathBlock(0, u"Path1", {}));
}

TEST_F(PathOps, ListsThatAreNotTenEndBeforeTheWatchIsAsked) {
  fixture.Install(watch);
  // Ten paths with nine names: the mismatch must be found before the first command goes out.
  SetPaths(std::vector<std::vector<FixtureWaypoint>>(10), std::vector<std::u16string>(9, u"x"));
  RunToEnd({});
  ExpectOneErrorLast(VELLIX_ERR_PATH_LISTS);
  EXPECT_TRUE(watch.Commands().empty());
}

TEST_F(PathOps, AnUnpluggedWatchMidWriteEndsWithOneError) {
  fixture.Install(watch);
  vzsim::WatchFaults faults;
  faults.unplugId = 0x16;
  faults.unplugAfterNth = 40;  // inside the first waypoint sector
  watch.SetFaults(faults);
  std::vector<std::vector<FixtureWaypoint>> paths(10);
  paths[0] = Waypoints(0, 3);
  SetPaths(paths, std::vector<std::u16string>(10, u"n"));
  RunToEnd({VELLIX_MSG_PATHS_WRITTEN});
  ExpectOneErrorLast(VELLIX_ERR_TIMEOUT);
  EXPECT_EQ(CountOf(VELLIX_MSG_PATHS_WRITTEN), 0);
}

}  // namespace
