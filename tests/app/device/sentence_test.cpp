// The sentence frame, the receive machine, the field readers and the item parser. Expected frames are
// written out by hand from the protocol (XOR of the body between "$" and "*").
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

#include "app/prod/win32/running/device/GPSDeviceInfo.h"
#include "app/prod/win32/running/device/PzqkCmdSession.h"
#include "app/prod/win32/running/device/PzqkSentence.h"

namespace {

// A refused body gives a length of 0 and so an empty string here, which is what the refusal rows
// compare with.
std::string FrameOf(const char* body) {
  char out[kPzqkFrameSize];
  int n = PzqkFrame(body, out);
  return std::string(out, size_t(n));
}

// Feeds the whole text; returns every completed sentence's fields.
std::vector<PzqkFields> FeedAll(PzqkReceiver_S& r, const std::string& text) {
  // Feed stops when a sentence is complete and tells through `used` how far it read, so one text
  // needs several calls. The fields are copied out at once because the receiver reuses them for
  // the next sentence. The receiver belongs to the caller, which lets a sentence begin in one text
  // and end in the next.
  std::vector<PzqkFields> out;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  size_t left = text.size();
  while (left > 0) {
    size_t used = 0;
    if (r.Feed(p, left, &used) > 0) out.push_back(r.fields);
    p += used;
    left -= used;
  }
  return out;
}

// Works the sum out independently of the receiver: XOR over the bytes after "$" up to the first
// "*", compared with the two hex digits behind it. For "$C*43" the only body byte is 0x43, so it
// holds.
bool ChecksumHolds(const std::string& wire) {
  size_t star = wire.find('*');
  unsigned x = 0;
  for (size_t i = 1; i < star; ++i) x ^= uint8_t(wire[i]);
  return std::stoul(wire.substr(star + 1, 2), nullptr, 16) == x;
}

}  // namespace

TEST(PzqkFrame, FramesExactlyAndRefusesUnsafeBodies) {
  EXPECT_EQ(FrameOf("PZQK000,ZQK"), "$PZQK000,ZQK*4C\r\n");
  EXPECT_EQ(FrameOf("PMTK101"), "$PMTK101*32\r\n");
  // The longest body allowed: 1 for "$", 505, 1 for "*", 2 digits and 2 for the line end make 511
  // bytes. The 506-byte row below is the first length refused.
  std::string longest(505, 'A');
  EXPECT_EQ(FrameOf(longest.c_str()).size(), 511u);
  struct Case {
    const char* name;
    std::string body;
  } refused[] = {
      {"too long", std::string(506, 'A')},
      {"second sentence", "PZQK002,1,a*00\r\n$PMTK182,6,1"},
      {"dollar", "PZQK002,1,a$b"},
      {"line end", "PZQK002,1,a\rb"},
      {"control byte", std::string("PZQK002,1,a\x01", 13)},
      {"high byte", "PZQK002,1,\xC3\xA9"},
  };
  // A refusal must leave nothing to send: a body with its own "*", line end and "$" would
  // otherwise put a second command on the wire.
  for (const Case& c : refused) EXPECT_EQ(FrameOf(c.body.c_str()), "") << c.name;
}

// Each damaged sentence costs only itself: the receiver drops it and starts again at the next "$",
// which is why most bad rows end with a good "$C*43". Rows with bytes outside printable ASCII
// carry a checksum that fits, so the byte itself must be the reason for the drop.
TEST(PzqkReceiver, AssemblesDropsAndRecovers) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<PzqkFields> expected;
  } cases[] = {
      {"stray bytes first", "xy$PZQK001,MODEL*42\r\n", {{"PZQK001", "MODEL"}}},
      {"wrong digits", "$PZQK001,MODEL*43\r\n", {}},
      {"lower-case digits", "$A,B*2f\r\n", {{"A", "B"}}},
      {"lower-case letters", "$PZQK001,zz*0d\r\n", {{"PZQK001", "zz"}}},
      {"no checksum is dropped", "$A,B\r\n$C*43\r\n", {{"C"}}},
      {"stray byte between sentences", "$C*43\r\nq$C*43\r\n", {{"C"}, {"C"}}},
      {"byte after checksum", "$C*43x\r\n$C*43\r\n", {{"C"}}},
      {"bad digit", "$C*4G\r\n$C*43\r\n", {{"C"}}},
      {"empty fields kept", "$A,,B*03\r\n", {{"A", "", "B"}}},
      // A NUL is invisible to the XOR: the digits hold for "PZQK005,305", which must not arrive as "3".
      {"NUL in body", std::string("$PZQK005,3\0" "05*3F\r\n$C*43\r\n", 25), {{"C"}}},
      {"control byte in body", "$PZQK005,3\x01" "05*3E\r\n$C*43\r\n", {{"C"}}},
      {"tab in body", "$A,\tB*26\r\n$C*43\r\n", {{"C"}}},
      {"DEL in body", "$A,\x7F" "B*50\r\n$C*43\r\n", {{"C"}}},
      {"high bytes in body", "$A,\xC3\xA9*07\r\n$C*43\r\n", {{"C"}}},
  };
  for (const Case& c : cases) {
    PzqkReceiver_S r;
    EXPECT_EQ(FeedAll(r, c.input), c.expected) << c.name;
  }
}

// Receive state lives across Feed calls: the first piece yields nothing, the second completes the
// same sentence.
TEST(PzqkReceiver, SentenceSplitAcrossChunksAndOverlongField) {
  PzqkReceiver_S r;
  EXPECT_TRUE(FeedAll(r, "$PZQK00").empty());
  EXPECT_EQ(FeedAll(r, "1,MODEL*42\r\n"), (std::vector<PzqkFields>{{"PZQK001", "MODEL"}}));
  // 5000 equal letters XOR to 0, so "*00" is the right checksum and only the length can get this
  // sentence dropped. The short one behind it shows that the receiver recovers.
  std::string huge = "$" + std::string(5000, 'A') + "*00\r\n$C*43\r\n";
  EXPECT_EQ(FeedAll(r, huge), (std::vector<PzqkFields>{{"C"}}));
}

TEST(PzqkFields, DecimalAndHexReadings) {
  EXPECT_EQ(PzqkHex("1A2B"), 6699);
  EXPECT_EQ(PzqkHex("1a2b"), 6699);
  EXPECT_EQ(PzqkHex("1X"), 16);          // other characters count as 0
  EXPECT_EQ(PzqkHex("FFFFFFFF"), -1);    // 32 bits, then as int
  // Each digit shifts the value by four bits, so a ninth digit pushes the first one out of the 32
  // bits.
  EXPECT_EQ(PzqkHex("123456789"), 0x23456789);
  // Decimal reading stops at the first character that is no digit, gives 0 for empty text and
  // clamps at the int limits instead of wrapping.
  EXPECT_EQ(PzqkDecimal(""), 0);
  EXPECT_EQ(PzqkDecimal("42x"), 42);
  EXPECT_EQ(PzqkDecimal("-7"), -7);
  EXPECT_EQ(PzqkDecimal("99999999999999999999"), INT_MAX);
  EXPECT_EQ(PzqkDecimal("-99999999999999999999"), INT_MIN);
}

// Numbers that the text does not name stay -1, while the three flags stay 0. The low and high
// speeds are stored times ten, so L10 gives 100 and L999999999 clamps to INT_MAX. A letter the
// parser does not know is skipped without ending the number before it: T1X2 reads as 12, and so
// does T1M2, where M has no T behind it.
TEST(PzqkItemList, ParsesLetterCodedItems) {
  struct Case {
    const char* text;
    int time, speed, distance, lowSpeed, highSpeed, lowTime, midTime, highTime;
    uint8_t adaptive, b, v;
  } cases[] = {
      {"T5D0S0A0B1V0", 5, 0, 0, -1, -1, -1, -1, -1, 0, 1, 0},
      {"A1L10H50LT30MT15HT5", -1, -1, -1, 100, 500, 30, 15, 5, 1, 0, 0},
      {"T1X2", 12, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0},
      {"T1M2", 12, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0},
      {"A", -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0},
      {"T99999999999999", INT_MAX, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0},
      {"L999999999", -1, -1, -1, INT_MAX, -1, -1, -1, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    PzqkItemList_C list;
    list.ParseItem(c.text);
    // Even a lone "A" without digits adds an item.
    ASSERT_EQ(list.GetCount(), 1) << c.text;
    const PzqkItem_S* i = list.GetFirst();
    EXPECT_EQ(std::vector<int>({i->time, i->speed, i->distance, i->lowSpeed, i->highSpeed, i->lowTime, i->midTime,
                                i->highTime, i->adaptive, i->optionB, i->optionV}),
              std::vector<int>({c.time, c.speed, c.distance, c.lowSpeed, c.highSpeed, c.lowTime, c.midTime,
                                c.highTime, c.adaptive, c.b, c.v}))
        << c.text;
  }
  // Null and empty text add no item at all, unlike text that holds only a bare letter.
  PzqkItemList_C list;
  list.ParseItem(nullptr);
  list.ParseItem("");
  EXPECT_EQ(list.GetCount(), 0);
}

// Seeded mutations of good sentences: the machine never crashes, and every sentence it accepts has a
// checksum that holds over the bytes it was given.
TEST(PzqkReceiver, MutationFuzz) {
  const std::vector<std::string> seeds = {FrameOf("PZQK001,ZQK-TR1"), FrameOf("PMTK001,182,6,3"),
                                          FrameOf("PZQK760,0,T5D0S0A0B1V0,A1L10H50LT30MT15HT5"),
                                          FrameOf("PZQKH6200T,0,1,0,1,2.5,3,0,0,0,0,0,0"),
                                          FrameOf("PZQK014,2,20240101,120000,1,20240102,130000,2")};
  // The fixed seed gives the same mutations on every run, so a failure can be repeated.
  std::mt19937 rng(31);
  for (int round = 0; round < 3000; ++round) {
    std::string text = seeds[rng() % seeds.size()];
    int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t at = rng() % text.size();
      // One edit overwrites with any byte, one deletes, and one inserts a character that matters
      // to the framing or the digits.
      switch (rng() % 3) {
        case 0: text[at] = char(rng() % 256); break;
        case 1: text.erase(at, 1); break;
        default: text.insert(at, 1, "$*,\r\n0A"[rng() % 7]); break;
      }
      // The position is drawn modulo the size, which must not be zero.
      if (text.empty()) text = "$";
    }
    PzqkReceiver_S r;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    size_t left = text.size(), offset = 0;
    while (left > 0) {
      size_t used = 0;
      if (r.Feed(p + offset, left, &used) > 0) {
        // The fields joined again are the body; the two digits before the line end must be its XOR.
        std::string body;
        for (size_t i = 0; i < r.fields.size(); ++i) body += (i ? "," : "") + r.fields[i];
        // A sentence completes on the byte after its two digits, before the line feed is read.
        // Counted back from there, the digits are at end - 3 and end - 2 and the star at end - 4.
        size_t end = offset + used;
        ASSERT_GE(end, 4u);
        ASSERT_EQ(text[end - 4], '*');
        EXPECT_TRUE(ChecksumHolds("$" + body + "*" + text.substr(end - 3, 2))) << body;
        // Accepted bodies can still be nonsense to the layers above, so the schedule and item
        // parsers get them too. The dated list must stay within its three entries whatever count
        // the text claims.
        ScheduleList_C schedules;
        ParseDatedScheduleText(body.c_str(), &schedules);
        ParseWeeklyScheduleText(body.c_str(), &schedules);
        EXPECT_LE(schedules.datedCount, 3);
        PzqkItemList_C items;
        for (auto& f : r.fields) {
          items.ParseItem(f.c_str());
          PzqkHex(f);
          PzqkDecimal(f);
        }
      }
      offset += used;
      left -= used;
    }
  }
}
