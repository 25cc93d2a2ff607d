// The link against the simulated watch: commands on the wire, replies through faults, procedures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "sdk/WatchCommands.h"
#include "sdk/WatchLink.h"
#include "tests/sdk/link_test_recorder.h"
#include "tests/sim/WatchSimulator.h"
#include "tests/support/test_env.h"

namespace {

using namespace watchcmd;
using linktest::Posted;
using linktest::Recorder;
using Bytes = std::vector<BYTE>;

// Runs a real CWatchLink against a simulated watch, with neither a device nor a window. Commands
// leave through the serial port that the simulator registers, and the messages the link posts land
// in the Recorder. The tests therefore compare up to three views of one operation: the call's own
// result, the posted messages, and the commands or flash contents the simulator holds. The
// Recorder is shared by the whole process, so a test that counts messages has to empty it between
// steps. The watch is declared before the link, so the link is destroyed first, while its port
// still exists.
struct LinkSim : ::testing::Test {
  vzsim::WatchSimulator watch;
  CWatchLink link{nullptr, Recorder::Messaging()};
  void SetUp() override {
    DCB dcb;
    dcb.BaudRate = CBR_115200;
    ASSERT_TRUE(link.Open(watch.RegisterPort(), dcb));
    // Drops whatever opening the link or an earlier test left in the shared recorder, so that
    // message counts start at zero.
    Recorder::Get().Take();
  }
  // The next message, or a message 0 when none arrives in time.
  Posted Next(int timeoutMs = int(vztest::kPatience.count())) { return Recorder::Get().Next(timeoutMs); }
};

TEST_F(LinkSim, CommandsOnTheWireAndTheirReplies) {
  BYTE read[5] = {};
  BYTE info[6] = {};
  const BYTE data[3] = {7, 8, 9};
  const BYTE when[6] = {24, 12, 31, 23, 59, 58};
  watch.WriteFlash(0x012345, {1, 2, 3, 4, 5});
  // The opcode comes first on the wire and addresses follow as three bytes, lowest first: 0x012345
  // goes out as 45 23 01. The rows run in order against one watch and build on each other: the
  // erase precedes the write, and the path info is set before it is requested.
  struct Case {
    std::function<BOOL()> send;
    Bytes onWire;
    UINT message;
  } cases[] = {
      {[&] { return link.RequestVersion(); }, {0x10}, WM_WATCH_VERSION},
      {[&] { return link.ReadMemory(0x012345, 5, read); }, {0x12, 0x45, 0x23, 0x01, 5}, WM_WATCH_READ},
      {[&] { return link.EraseSector(0x3000); }, {0x14, 0x00, 0x30, 0x00}, WM_WATCH_ERASED},
      {[&] { return link.WriteMemory(0x3001, 3, data); }, {0x16, 0x01, 0x30, 0x00, 3, 7, 8, 9}, WM_WATCH_WRITTEN},
      {[&] { return link.WritePathInfo(0x1D000, 0x0203); }, {0x1A, 0x00, 0xD0, 0x01, 0x03, 0x02}, WM_WATCH_PATH_INFO_SET},
      {[&] { return link.RequestPathInfo(info); }, {0x18}, WM_WATCH_PATH_INFO},
      {[&] { return link.SendCommand1C(); }, {0x1C}, WM_WATCH_1D},
      {[&] { return link.SendCommand20(); }, {0x20}, WM_WATCH_21},
      {[&] { return link.SendCommand22(); }, {0x22}, WM_WATCH_23},
      {[&] { return link.Unprotect(); }, {0x24}, WM_WATCH_UNPROTECTED},
      {[&] { return link.RequestIdentify(); }, {0x2C}, WM_WATCH_IDENTIFY},
      {[&] { return link.WriteAgpsExpiryDate(2024, 5, 6); }, {0x2E, 24, 5, 6}, WM_WATCH_AGPS_EXPIRY},
      {[&] { return link.SetWatchDateTime(when); }, {0x39, 24, 12, 31, 23, 59, 58}, WM_WATCH_DATE_TIME},
      {[&] { return link.RequestProgramUpdate(); }, {0x28}, WM_WATCH_PROGRAM_UPDATE},
  };
  Bytes written;  // before the program-update command, whose mode erases the main image's sectors
  for (auto& c : cases) {
    ASSERT_TRUE(c.send()) << int(c.onWire[0]);
    EXPECT_EQ(Next().message, c.message) << int(c.onWire[0]);
    EXPECT_EQ(watch.LastCommand(c.onWire[0]), c.onWire);
    if (c.onWire[0] == 0x16) written = watch.ReadFlash(0x3000, 5);
  }
  EXPECT_EQ(Bytes(read, read + 5), (Bytes{1, 2, 3, 4, 5}));
  // The write covers only 0x3001 to 0x3003 of the freshly erased sector, so the bytes on both
  // sides must still read 0xFF.
  EXPECT_EQ(written, (Bytes{0xFF, 7, 8, 9, 0xFF}));
  // The reply carries the address in four bytes, where the command that set it used three: 0x1D000
  // becomes 00 D0 01 00, and 0x0203 follows as 03 02.
  EXPECT_EQ(Bytes(info, info + 6), (Bytes{0x00, 0xD0, 0x01, 0x00, 0x03, 0x02}));
  ASSERT_TRUE(link.SetWatchTimeFromTime(0));
  EXPECT_EQ(Next().message, WM_WATCH_1F);
  EXPECT_EQ(watch.LastCommand(0x1E).size(), 7u);
}

// Under every fault switch the next good reply still arrives.
TEST_F(LinkSim, RepliesSurviveEveryFault) {
  struct Case {
    const char* name;
    vzsim::WatchFaults faults;
    // True when the fault costs the first reply, so that a second request is needed to see the
    // link recover.
    bool firstLost;
  } cases[] = {
      {"drop", {.dropReplies = 1}, true},
      {"bad checksum", {.badChecksum = 1}, true},
      {"wrong length", {.wrongLength = 1}, true},
      {"delay", {.delayMs = 200}, false},
      {"split", {.splitFrames = true}, false},
      {"garbage", {.garbage = true}, false},
      {"paced", {.pace = true}, false},
  };
  for (auto& c : cases) {
    watch.SetFaults(c.faults);
    ASSERT_TRUE(link.RequestVersion());
    if (c.firstLost) {
      EXPECT_EQ(Next(300).message, 0u) << c.name;
      ASSERT_TRUE(link.RequestVersion());
    }
    Posted got = Next();
    EXPECT_EQ(got.message, WM_WATCH_VERSION) << c.name;
    EXPECT_EQ(got.text, "Ver1.20") << c.name;
    // One request must give exactly one message; an extra one would also be taken for the next
    // case's reply.
    EXPECT_EQ(Next(100).message, 0u) << c.name;
  }
}

TEST_F(LinkSim, SilentWatchAndUnplugEndQuietly) {
  watch.SetFaults({.silent = true});
  // The result tells only that the command was written, so it is true even though no reply will
  // come.
  ASSERT_TRUE(link.RequestVersion());
  EXPECT_EQ(Next(300).message, 0u);
  watch.Unplug();
  watch.AwaitUnplugged();
  EXPECT_FALSE(link.RequestVersion());  // the device has gone: the write fails at once
  EXPECT_EQ(Next(200).message, 0u);
}

// Nobody answers the posted pieces here: the link alone carries a block read from piece to piece,
// and a piece that does not come ends its requests.
TEST_F(LinkSim, BlockReadRunsPieceByPieceOnItsOwn) {
  Bytes flash(600);
  // The factor 13 makes neighbouring 128-byte pieces differ in every byte (13 * 128 leaves 128
  // modulo 256), so a piece stored one place off shows up in the comparison.
  for (size_t i = 0; i < flash.size(); ++i) flash[i] = BYTE(i * 13 + 5);
  watch.WriteFlash(0x4100, flash);
  // A total of 600 in pieces of 128 gives four full pieces and one of 88. When the third reply is
  // lost, two pieces have been posted but three requests sent.
  struct Case {
    const char* name;
    vzsim::WatchFaults faults;
    DWORD total;
    size_t pieces;  // pieces posted, and read requests on the wire
    size_t requests;
    UINT end = 0;   // the message after the pieces, if any
  } cases[] = {
      {"whole pieces", {}, 512, 4, 4},
      {"short last piece", {.pace = true}, 600, 5, 5},
      {"third reply lost", {.dropReplyId = 0x12, .dropReplyNth = 3}, 512, 2, 3},
      {"reply of the wrong length", {.shortReads = 1}, 512, 0, 1, WM_WATCH_BAD_LENGTH},
  };
  for (const Case& c : cases) {
    watch.SetFaults(c.faults);
    // The simulator's command list grows across the cases, so this count marks where the current
    // case's read requests begin.
    const int before = watch.CommandCount(0x12);
    // The buffer is larger than the longest read, which leaves an untouched 0xEE after the filled
    // part in every case.
    Bytes target(700, 0xEE);
    ASSERT_TRUE(link.ReadBlock(0x4100, c.total, 128, target.data())) << c.name;
    const size_t messages = c.pieces + (c.end ? 1 : 0);
    Recorder::Get().WaitFor(messages);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing more follows
    std::vector<Posted> got = Recorder::Get().Take();
    ASSERT_EQ(got.size(), messages) << c.name;
    if (c.end) {
      EXPECT_EQ(got.back().message, c.end) << c.name;
    }
    for (size_t k = 0; k < c.pieces; ++k) {
      EXPECT_EQ(got[k].message, WM_WATCH_READ) << c.name;
      EXPECT_EQ(got[k].wParam, reinterpret_cast<WPARAM>(target.data() + 128 * k)) << c.name;
      EXPECT_EQ(got[k].lParam, LPARAM(std::min<size_t>(128, c.total - 128 * k))) << c.name;
    }
    std::vector<Bytes> reads;
    for (const Bytes& command : watch.Commands())
      if (command[0] == 0x12) reads.push_back(command);
    ASSERT_EQ(reads.size() - size_t(before), c.requests) << c.name;
    for (size_t k = 0; k < c.requests; ++k) {
      const Bytes& r = reads[size_t(before) + k];
      EXPECT_EQ(DWORD(r[1] | r[2] << 8 | r[3] << 16), 0x4100 + 128 * k) << c.name;
    }
    const size_t filled = std::min<size_t>(c.total, 128 * c.pieces);
    EXPECT_EQ(Bytes(target.begin(), target.begin() + long(filled)), Bytes(flash.begin(), flash.begin() + long(filled)))
        << c.name;
    EXPECT_EQ(target[filled], 0xEE) << c.name;
    // The case with the lost reply is left out: its last request stays unanswered, and no message
    // marks an end.
    if (c.pieces == c.requests || c.end) {
      EXPECT_EQ(link.BusyState(), kIdle) << c.name;
    }
  }
}

// Builds a 44-byte record as the watch stores it: 34 fill bytes, the name's length at offset 34,
// then its codes, zero-padded. At most nine codes fit.
Bytes PathRecord(BYTE fill, Bytes nameCodes) {
  Bytes record(44, fill);
  std::fill(record.begin() + 34, record.end(), 0);
  record[34] = BYTE(nameCodes.size());
  std::copy(nameCodes.begin(), nameCodes.end(), record.begin() + 35);
  return record;
}

TEST_F(LinkSim, PathReadAndWriteProcedures) {
  Bytes region;
  for (BYTE i = 0; i < 5; ++i) {
    Bytes r = PathRecord(BYTE(0x40 + i), {28, 23, 10});
    region.insert(region.end(), r.begin(), r.end());
  }
  watch.WriteFlash(kPathRegion, region);
  watch.SetPathInfo(0x1D000, 5);
  Bytes records(10 * 44);
  BYTE count = 0;
  ASSERT_TRUE(link.ReadPaths(records.data(), 10, &count));
  std::vector<Posted> got = Recorder::Get().WaitFor(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].lParam, 0);
  // Five records make 220 bytes, read as 195 and then 25. The second request therefore starts at
  // 0x1D000 + 195 = 0x1D0C3.
  EXPECT_EQ(got[1].lParam, 195);
  EXPECT_EQ(got[2].wParam, 220u);
  EXPECT_EQ(got[2].lParam, 220);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(watch.LastCommand(0x12), (Bytes{0x12, 0xC3, 0xD0, 0x01, 25}));
  // In the caller's records the name is zero-padded text that starts where the watch keeps the
  // length. Letters count from A = 10, so 28, 23, 10 reads SNA.
  EXPECT_EQ(Bytes(records.begin() + 4 * 44 + 34, records.begin() + 5 * 44),
            (Bytes{'S', 'N', 'A', 0, 0, 0, 0, 0, 0, 0}));
  // WaitFor leaves the messages in place, so they must be taken before those of the write are
  // counted.
  Recorder::Get().Take();

  // Written back with other names, the records reach the watch in codes.
  std::memcpy(records.data() + 34, "go 2", 5);
  ASSERT_TRUE(link.WritePaths(records.data(), 5));
  got = Recorder::Get().WaitFor(5);
  ASSERT_EQ(got.size(), 5u);  // info, info set, erased, 195 and 220 bytes written
  EXPECT_EQ(got.back().lParam, 220);
  // The length 4 comes first, then the codes: lower-case letters share the capitals' codes (g =
  // 16, o = 24), a space is 36 and a digit is its own value.
  EXPECT_EQ(watch.ReadFlash(kPathRegion + 34, 10), (Bytes{4, 16, 24, 36, 2, 0, 0, 0, 0, 0}));
  // An unedited record must survive the way to text and back unchanged.
  EXPECT_EQ(watch.ReadFlash(kPathRegion + 44, 44), Bytes(region.begin() + 44, region.begin() + 88));
  EXPECT_EQ(link.BusyState(), kIdle);
}

TEST_F(LinkSim, PathReadNeverWritesPastTheCallersRoom) {
  // The watch claims 200 records while the caller has room for two; the extra last byte of the
  // buffer reveals a write past them.
  watch.SetPathInfo(0x1D000, 200);
  Bytes records(2 * 44 + 1, 0xEE);
  BYTE count = 0;
  ASSERT_TRUE(link.ReadPaths(records.data(), 2, &count));
  auto got = Recorder::Get().WaitFor(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(records.back(), 0xEE);
}

TEST_F(LinkSim, ImageFileIsErasedWrittenAndChecked) {
  auto file = vztest::MakeTempDir("img") / "fw.s19";
  // Two ascending S2 records of 4 data bytes at 0x80000 and 0x80004, then a record below the base.
  std::ofstream(file) << "S00600004844521B\n"
                      << "S208080000DEADBEEFB7\n"
                      << "S20808000401020304E1\r\n"
                      << "S20500000000FA\n";
  // Only the eight data bytes from the base upwards count; the header and the record at address 0
  // add nothing.
  ASSERT_EQ(link.WriteImageFile(file.string()), 8u);
  // 29 sector erases, one piece of 8 bytes, then the check pair.
  auto got = Recorder::Get().WaitFor(31, 10000);
  ASSERT_EQ(got.size(), 31u);
  EXPECT_EQ(got[28].message, WM_WATCH_IMAGE_ERASED);
  // The last erased sector starts at 0x1C000 and so includes the check pair at 0x1CFFE.
  EXPECT_EQ(got[28].wParam, 28u * 4096);
  EXPECT_EQ(got[29].message, WM_WATCH_IMAGE_WRITTEN);
  EXPECT_EQ(got[29].lParam, 8);
  EXPECT_EQ(got[30].wParam, 0x1CFFEu);
  EXPECT_EQ(watch.ReadFlash(0, 9), (Bytes{0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 0xFF}));
  // The rest up to the pair is an even count of 0xFF bytes, which cancel out.
  BYTE check = 0xDE ^ 0xAD ^ 0xBE ^ 0xEF ^ 1 ^ 2 ^ 3 ^ 4;
  // The pair is the XOR of the image, here 0x26, followed by its complement 0xD9.
  EXPECT_EQ(watch.ReadFlash(0x1CFFE, 2), (Bytes{check, BYTE(check ^ 0xFF)}));
  EXPECT_EQ(link.BusyState(), kIdle);
}

// A file with one bad record is refused as a whole, with 0 as the result. Each text breaks a
// single rule; the descending pair, for instance, has valid checksums.
TEST_F(LinkSim, BrokenImageFilesAreRefused) {
  auto dir = vztest::MakeTempDir("img");
  const char* files[] = {
      "S208080000DEADBEEFB8\n",                        // checksum
      "S208080004DEADBEEFB3\nS208080000DEADBEEFB7\n",  // descending
      "S2080800000102\n",                              // short line
      "S20G080000DEADBEEFB7\n",                        // not hexadecimal
      "S00600004844521B\n",                            // nothing to write
  };
  for (const char* text : files) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // link reads it.
    std::ofstream(dir / "bad.s19") << text;
    EXPECT_EQ(link.WriteImageFile((dir / "bad.s19").string()), 0u) << text;
  }
  EXPECT_EQ(link.WriteImageFile((dir / "missing.s19").string()), 0u);
  // No sector erase went out for any of these files: they are refused before the flash is touched.
  EXPECT_EQ(watch.CommandCount(0x14), 0);
}

}  // namespace
