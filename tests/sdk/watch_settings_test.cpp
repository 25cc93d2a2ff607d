// Views and settings: the watch's text code, the check bytes, the memory use, and the four operations
// end to end against the simulated watch, byte for byte.
#include <clocale>
#include <numeric>

#include "sdk/WatchSettings.h"
#include "tests/sdk/sim_operation.h"
#include "tests/support/test_locale.h"

namespace {

using vzsim::Bytes;
using vzsim::WatchTextBytes;

// Checks the conversions and sums behind the views and settings, first as plain functions on a
// sector in memory, then as whole operations on the simulated watch. The position of a letter in
// this string gives its watch code, counted from 0xA0, so the order matters: é is at index 5 and
// has code 0xA5. For the operations, SettingsOps fills a settings sector with distinct values, and
// each test installs it, starts one operation and waits for its end. Write tests build the
// expected sector from a copy taken beforehand, so a stray change to another byte also fails.
constexpr char16_t kLetters[] = u"àáâäèéêëìíîïòóôöùúûüçñ";

// Builds a fixed-width text field, low byte first: longer text is cut at units and shorter text is
// padded with zeros. Run in 10 units gives 6 bytes of text and 14 zeros.
Bytes U16(std::u16string_view text, size_t units) {
  Bytes out(2 * units, 0);
  for (size_t i = 0; i < text.size() && i < units; ++i) {
    out[2 * i] = uint8_t(text[i]);
    out[2 * i + 1] = uint8_t(text[i] >> 8);
  }
  return out;
}

// Overwrites in place and never grows the block, so at plus the number of bytes must stay within
// its size.
void Put(Bytes& block, size_t at, const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), block.begin() + long(at)); }

// Adds the half-open range from..to and keeps the low byte, so Sum(sector, 2, 224) covers bytes 2
// to 223 and leaves out the two seal bytes themselves.
uint8_t Sum(const Bytes& sector, int from, int to) {
  return uint8_t(std::accumulate(sector.begin() + from, sector.begin() + to, 0u));
}

TEST(WatchTextCode, ConvertsByItsTableBothWays) {
  for (int i = 0; i < 22; ++i) {
    const uint8_t code = uint8_t(0xA0 + i);
    EXPECT_EQ(vellix::WatchTextToUtf16(&code, 1), std::u16string(1, kLetters[i])) << i;
    EXPECT_EQ(vellix::Utf16ToWatchText(std::u16string(1, kLetters[i])), std::string(1, char(code))) << i;
  }
  struct Case {
    Bytes codes;
    std::u16string text;
  } reads[] = {
      {{0x41, 0xA5, 0x80, 0x00, 0x42}, u"Aé "},  // stops at the first 0
      {{0x9F, 0xB6, 0xFF, 0x7F}, u"   \x7F"},
  };
  for (const Case& c : reads) EXPECT_EQ(vellix::WatchTextToUtf16(c.codes.data(), c.codes.size()), c.text);
  // Letters the watch lacks are written as a bar, although unknown codes are read as spaces, so
  // such text does not survive a round trip.
  EXPECT_EQ(vellix::Utf16ToWatchText(u"Straße ñ€"), "Stra|e \xB5|");
}

TEST(WatchTextCode, ViewsSealOverTheLengthTheFirmwareKnows) {
  Bytes sector(4096, 0);
  // Bytes 2-223 summing to 0x1234: 0x12 × 0xFF + 0x46.
  for (int i = 2; i < 2 + 0x12; ++i) sector[i] = 0xFF;
  sector[100] = 0x46;
  vellix::ViewsBlock views{};
  // The layout is taken from the sector itself, so applying it changes none of the summed bytes
  // and the prepared sum still holds: 18 × 255 + 70 = 4660, or 0x1234, with 0x34 as its low byte.
  std::copy(sector.begin() + 27, sector.begin() + 72, views.begin());
  vellix::ApplyViewsBlock(views, sector.data(), 1.2f);
  EXPECT_EQ(sector[0], 0x34);
  EXPECT_EQ(sector[1], 0xCB);
  sector[90] = 0x10;  // past byte 83: outside the check of firmware before 1.19
  vellix::ApplyViewsBlock(views, sector.data(), 1.15f);
  EXPECT_EQ(sector[0], Sum(sector, 2, 84));
  EXPECT_EQ(sector[1], 255 - sector[0]);
}

// The layout choice reads the version reply's number with two decimals; a comma-decimal locale of the
// caller's process must not turn 1.3 into 1.0.
TEST(WatchTextCode, LayoutChoiceIgnoresTheProcessLocale) {
  // An erased sector has no long version text, which leaves the number passed in to decide the
  // layout.
  Bytes sector(4096, 0xFF);
  bool newer = false, older = true;
  {
    const vztest::TestLocale locale(LC_NUMERIC);
    // Without a locale that really switched, the two calls below would pass without testing
    // anything.
    ASSERT_TRUE(locale.Switched());
    newer = vellix::IsNewerSettingsLayout(1.3f, sector.data());
    older = vellix::IsNewerSettingsLayout(1.2f, sector.data());
  }
  EXPECT_TRUE(newer);
  EXPECT_FALSE(older);
}

TEST(WatchTextCode, MemoryUsedCountsTheSessionSectors) {
  Bytes sector(4096, 0xFF);
  EXPECT_FLOAT_EQ(vellix::ComputeMemoryUsed(sector.data(), 0), 0.0f);
  // Bytes 224 to 255 hold one bit per sector, and a cleared bit means the sector is in use.
  std::fill(sector.begin() + 224, sector.begin() + 256, 0x00);
  EXPECT_FLOAT_EQ(vellix::ComputeMemoryUsed(sector.data(), 0), 100.0f);
  EXPECT_FLOAT_EQ(vellix::ComputeMemoryUsed(sector.data(), 1), 100.0f);
  std::fill(sector.begin() + 224, sector.begin() + 256, 0xFF);
  sector[224] = 0x00;  // sectors 0-7: sector 0 does not count
  sector[254] = 0x00;  // sectors 240-247: only 240-243 count, and none without the feature
  // Seven sectors from the first byte and four from byte 254 make 11 of 243. With the feature the
  // total is 229 and only the first seven remain.
  EXPECT_FLOAT_EQ(vellix::ComputeMemoryUsed(sector.data(), 0), 11.0f * 100.0f / 243.0f);
  EXPECT_FLOAT_EQ(vellix::ComputeMemoryUsed(sector.data(), 1), 7.0f * 100.0f / 229.0f);
}

struct SettingsOps : vztest::SimOperation {
  // A settings sector with every field set apart, sealed over 224 bytes.
  void SetUp() override {
    SimOperation::SetUp();
    Bytes head(224, 0);
    // Multiplying by 3 gives each of these bytes a different value modulo 256, so a field read
    // from the wrong offset is noticed. The fields set below replace some of them.
    for (int i = 2; i < 224; ++i) head[i] = uint8_t(i * 3);
    head[2] = 0x03;
    head[3] = 0x42;
    head[5] = 0x30;
    head[6] = 0x11, head[7] = 0x22, head[8] = 0x33;
    head[10] = 0x34, head[11] = 0x12;
    head[12] = 0x09;
    head[17] = 0x55;
    for (int i = 0; i < 8; ++i) head[18 + i] = uint8_t(0x60 + i);
    for (int i = 0; i < 45; ++i) head[27 + i] = uint8_t(0x80 + i);
    head[93] = 0x77;
    head[94] = 0xF2;
    head[112] = 0x01, head[113] = 0x02, head[114] = 0x03;
    fixture.Put(2, Bytes(head.begin() + 2, head.end()));  // bytes 0-1 are the seal's
    // Has to come after the Put above, which also covers the version text at byte 96. Seal() comes
    // last because its sum takes in these bytes.
    fixture.SetLongVersion("1.31.2_ABCDE_01");
    Bytes map(32, 0xFF);
    // The lowest bit stands for the lowest sector: 0x01 leaves sector 0 free and marks 1 to 7.
    // With three more from the next byte, 10 sectors count as used.
    map[0] = 0x01;  // sectors 1-7 in use
    map[1] = 0xF8;  // sectors 8-10 in use
    map[31] = 0x00;  // 248-255: not counted
    fixture.SetSectorMap(map);
    fixture.SetViewName(0, WatchTextBytes(u"Run"));
    fixture.SetViewName(1, {0x41, 0xA5, 0x80});
    fixture.SetViewName(2, WatchTextBytes(u"ABCDEFGHIJ"));
    // The first four numbers come back as two decimal digits each, followed by text up to the
    // first 0: 07120345AB, without the Z letters.
    fixture.SetBlockFF010({7, 12, 3, 45, 'A', 'B', 0, 0, 'Z', 'Z'});
    fixture.Seal();
  }
  void Install() { fixture.Install(watch); }
  Bytes Sector0() const { return watch.ReadFlash(0, 4096); }
  void GetSetting() { Bind<void(HWND, BOOL)>("GetSetting")(caller.Window(), FALSE); }
  // Returns a value, so it cannot use ASSERT macros, which need a void function. On a wrong result
  // it records a failure and returns an empty block, which the callers' own comparison then
  // catches.
  Bytes SettingsBlock() {
    RunToEnd({VELLIX_MSG_SETTINGS});
    const auto results = Results();
    EXPECT_EQ(results.size(), 1u) << Codes();
    if (results.empty() || results.back().code != VELLIX_MSG_SETTINGS) return {};
    return Bytes(results.back().bytes.begin(), results.back().bytes.end());
  }
  Bytes SettingsInput() const {
    Bytes in(96, 0);
    in[0] = 0x07;  // wider than the setting's two bits
    in[1] = 0x03;  // wider than the flag's one bit
    in[2] = 0xFE;
    in[6] = 0xAA, in[7] = 0xBB;
    in[8] = 5;
    in[12] = 1, in[13] = 2, in[14] = 3;
    in[84] = 0x99, in[85] = 0x88, in[86] = 0x00, in[87] = 0x66;
    for (int i = 0; i < 8; ++i) in[88 + i] = uint8_t(0xC0 + i);
    return in;
  }
};

TEST_F(SettingsOps, GetViewsPostsTheLayoutAndNames) {
  Install();
  Bind<void(HWND, BOOL)>("GetViews")(caller.Window(), FALSE);
  RunToEnd({VELLIX_MSG_VIEWS});
  const auto results = Results();
  ASSERT_EQ(results.size(), 1u) << Codes();
  Bytes expected(145, 0);
  for (int i = 0; i < 45; ++i) expected[i] = uint8_t(0x80 + i);
  // The 45 layout bytes are followed by five names of 20 bytes each: 45 + 5 × 20 = 145.
  Put(expected, 45, U16(u"Run", 10));
  Put(expected, 65, U16(u"Aé ", 10));
  Put(expected, 85, U16(u"ABCDEFGHIJ", 10));
  Put(expected, 105, U16(u"          ", 10));  // erased names: every 0xFF is a space
  Put(expected, 125, U16(u"          ", 10));
  const Bytes got(results[0].bytes.begin(), results[0].bytes.end());
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "byte " << i;
  ASSERT_FALSE(Progress().empty());
  EXPECT_FLOAT_EQ(Progress().back(), 100.0f);
}

TEST_F(SettingsOps, GetSettingFillsEveryFieldOfTheBlock) {
  Install();
  GetSetting();
  const Bytes block = SettingsBlock();
  Bytes expected(96, 0);
  expected[0] = 0x02;  // newer layout (band 1): byte 94's two bits
  expected[1] = 0x01;
  expected[2] = 0x01;
  expected[6] = 0x34, expected[7] = 0x12;
  expected[8] = 0x01;
  expected[12] = 0x11, expected[13] = 0x22, expected[14] = 0x33;
  // The long version is split in two: its first 7 characters go to byte 33 and those from index 8
  // on go to byte 15. The A at index 7 appears in neither.
  Put(expected, 15, U16(u"BCDE_01", 8));
  Put(expected, 33, U16(u"1.31.2_", 7));
  // These three bytes come back in reverse order of sector bytes 112 to 114.
  expected[51] = 0x03, expected[52] = 0x02, expected[53] = 0x01;
  const float used = 10.0f * 100.0f / 229.0f;  // the default identify reply has the feature byte 1
  // The float sits at offset 54, which is not a multiple of 4, so it is copied bytewise and not
  // accessed through a float pointer.
  std::memcpy(&expected[54], &used, 4);
  Put(expected, 58, U16(u"07120345AB", 12));
  expected[84] = 0x77, expected[85] = 0x42, expected[86] = 0x01, expected[87] = 0x55;
  for (int i = 0; i < 8; ++i) expected[88 + i] = uint8_t(0x60 + i);
  EXPECT_EQ(block, expected);
}

// Which layout a watch has decides what block byte 0 holds: setting N (byte 94) or flag I (byte 12).
TEST_F(SettingsOps, LayoutAndMemoryFollowTheWatch) {
  struct Case {
    const char* name;
    std::string longVersion;  // empty: byte 96 erased
    std::string versionReply;
    uint8_t feature;
    uint8_t byte0;
    float used;
  } cases[] = {
      {"band 1", "1.31.2_ABCDE_01", "Ver1.20", 0, 0x02, 10.0f * 100.0f / 243.0f},
      {"band 0, known line", "1.25.0_vza10_00", "Ver1.20", 1, 0x02, 10.0f * 100.0f / 229.0f},
      {"band 0, other line", "1.25.0_OTHER_00", "Ver1.20", 0, 0x01, 10.0f * 100.0f / 243.0f},
      {"band 2", "1.45.0_VZA10_00", "Ver1.20", 0, 0x01, 10.0f * 100.0f / 243.0f},
      {"no long version, 1.3", "", "Ver1.3", 0, 0x02, 10.0f * 100.0f / 243.0f},
      {"no long version, 1.2", "", "Ver1.20", 0, 0x01, 10.0f * 100.0f / 243.0f},
      {"no _: the reply's numbers", "1.45.0", "Ver1.35", 0, 0x02, 10.0f * 100.0f / 243.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    caller.Clear();
    if (c.longVersion.empty()) fixture.Put(96, Bytes(16, 0xFF));
    else fixture.SetLongVersion(c.longVersion);
    // The fixture carries over from case to case, so the seal is renewed after the version bytes
    // change and before the sector is installed again.
    fixture.Seal();
    Install();
    watch.SetVersionText(c.versionReply);
    watch.SetIdentifyBytes({1, 2, 0, c.feature});
    GetSetting();
    const Bytes block = SettingsBlock();
    ASSERT_EQ(block.size(), 96u);
    EXPECT_EQ(block[0], c.byte0);
    EXPECT_EQ(block[1], 0x01);
    float used;
    std::memcpy(&used, &block[54], 4);
    EXPECT_FLOAT_EQ(used, c.used);
  }
}

TEST_F(SettingsOps, SetViewsChangesOnlyTheViewBytesAndTheSeal) {
  Install();
  watch.SetProtection(true);
  const Bytes before = Sector0();
  Bytes views(145, 0);
  for (int i = 0; i < 45; ++i) views[i] = uint8_t(i + 1);
  Put(views, 45, U16(u"Vélo", 10));
  Put(views, 65, U16(u"ABCDEFGHIJKL", 10));  // the caller's record holds 10 units
  Put(views, 85, U16(u"Straße", 10));
  Bind<void(HWND, const uint8_t*, BOOL)>("SetViews")(caller.Window(), views.data(), FALSE);
  RunToEnd({VELLIX_MSG_VIEWS_WRITTEN});
  ASSERT_EQ(Results().size(), 1u) << Codes();
  EXPECT_EQ(Results()[0].code, unsigned(VELLIX_MSG_VIEWS_WRITTEN));
  EXPECT_EQ(Results()[0].hadBlock, false);

  Bytes expected = before;
  std::copy(views.begin(), views.begin() + 45, expected.begin() + 27);
  const Bytes names[] = {WatchTextBytes(u"Vélo"), WatchTextBytes(u"ABCDEFGHIJ"), WatchTextBytes(u"Straße"), {}, {}};
  for (int i = 0; i < 5; ++i) {
    // Names are stored in 10 bytes padded with zeros, and an empty name becomes ten zeros in place
    // of the erased 0xFF. They lie at 2304, outside the summed range, so they do not affect the
    // seal.
    Bytes padded = names[i];
    padded.resize(10, 0);
    Put(expected, 2304 + 10 * i, padded);
  }
  expected[0] = Sum(expected, 2, 224);
  expected[1] = uint8_t(255 - expected[0]);
  EXPECT_EQ(Sector0(), expected);
  EXPECT_EQ(expected[2304 + 24], '|');
}

TEST_F(SettingsOps, SetSettingMasksWhatItMergesInTheNewerLayout) {
  Install();
  Bytes before = Sector0();
  before[12] = 0xF1;  // flag H set, flag I clear, and neighbours
  // Changes the flash directly and leaves the old seal in place, so the seal expected later can
  // only come from the operation.
  watch.WriteFlash(0, before);
  const Bytes in = SettingsInput();
  Bind<void(HWND, const uint8_t*, BOOL)>("SetSetting")(caller.Window(), in.data(), FALSE);
  RunToEnd({VELLIX_MSG_SETTINGS_WRITTEN});
  ASSERT_EQ(Results().size(), 1u) << Codes();

  Bytes expected = before;
  expected[94] = 0xF3;  // bits 0-1 from 0x07 & 3, the rest kept
  expected[12] = 0xF8;  // flag I from 0x03 & 1, flag H from block byte 86, the rest kept
  expected[2] = 0x02;
  expected[10] = 0xAA, expected[11] = 0xBB;
  // Byte 5 is replaced, not merged: the 0x30 stored there becomes 0x10 for the non-zero input 5.
  expected[5] = 0x10;
  expected[6] = 1, expected[7] = 2, expected[8] = 3;
  expected[93] = 0x99, expected[3] = 0x88, expected[17] = 0x66;
  for (int i = 0; i < 8; ++i) expected[18 + i] = uint8_t(0xC0 + i);
  expected[0] = Sum(expected, 2, 224);
  expected[1] = uint8_t(255 - expected[0]);
  EXPECT_EQ(Sector0(), expected);
}

TEST_F(SettingsOps, SetSettingInTheOlderLayoutKeepsAnErasedByte94) {
  fixture.SetLongVersion("1.25.0_OTHER_00");
  fixture.Put(94, {0xFF});
  fixture.Put(5, {0x3F});
  fixture.Seal();
  Install();
  Bytes in = SettingsInput();
  in[8] = 0;  // flag C off: the whole byte 5 becomes 0
  Bind<void(HWND, const uint8_t*, BOOL)>("SetSetting")(caller.Window(), in.data(), FALSE);
  RunToEnd({VELLIX_MSG_SETTINGS_WRITTEN});
  const Bytes after = Sector0();
  EXPECT_EQ(after[94], 0xFF);
  EXPECT_EQ(after[12], 0x08);  // flag I from block byte 0 being non-zero; flag H from byte 86
  EXPECT_EQ(after[5], 0x00);
  EXPECT_EQ(after[0], Sum(after, 2, 224));
}

TEST_F(SettingsOps, NullSettingsRunNothing) {
  Install();
  Bind<void(HWND, const uint8_t*, BOOL)>("SetSetting")(caller.Window(), nullptr, FALSE);
  // With no operation started there is no end message to wait for, so the loop is simply pumped
  // for a while to let a stray message arrive.
  caller.Pump(300);
  EXPECT_TRUE(caller.Messages().empty());
  EXPECT_TRUE(watch.Commands().empty());
}

TEST_F(SettingsOps, ARefusedEraseEndsWithOneErrorAndNoSuccess) {
  Install();
  const Bytes before = Sector0();
  vzsim::WatchFaults faults;
  faults.refuseId = 0x14;
  // Has to cover as many erase attempts as the operation makes, or a later one would succeed and
  // no error would follow.
  faults.refuseCount = 5;
  watch.SetFaults(faults);
  Bytes views(145, 0);
  Bind<void(HWND, const uint8_t*, BOOL)>("SetViews")(caller.Window(), views.data(), FALSE);
  RunToEnd({VELLIX_MSG_VIEWS_WRITTEN});
  ExpectOneErrorLast(VELLIX_ERR_TIMEOUT);
  EXPECT_EQ(CountOf(VELLIX_MSG_VIEWS_WRITTEN), 0);
  EXPECT_EQ(watch.CommandCount(0x16), 0);  // nothing written over an unerased sector
  EXPECT_EQ(Sector0(), before);
}

}  // namespace
