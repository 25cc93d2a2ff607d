// The reply handler of the catalogue, fed directly (no port): which message each reply becomes.
#include <gtest/gtest.h>

#include <cstring>

#include "sdk/WatchCommands.h"
#include "sdk/WatchLink.h"
#include "tests/sdk/link_test_recorder.h"

namespace {

using namespace watchcmd;
using linktest::Recorder;
using Bytes = std::vector<BYTE>;

struct Catalogue : ::testing::Test {
  // The link has no window and no open port; what it would post goes to the recorder.
  CWatchLink link{nullptr, Recorder::Messaging()};
  void Reply(const Bytes& payload) { link.HandleReply(payload.data(), WORD(payload.size())); }
  // The recorder is shared between tests, so taking its messages here drops those left by an
  // earlier one.
  void SetUp() override { Recorder::Get().Take(); }
};

TEST_F(Catalogue, VersionReplies) {
  // The four bytes after the id are two little-endian words, 0x0002 and 0x000B, giving "2.11".
  Reply({0x11, 0x02, 0x00, 0x0B, 0x00});
  Reply({0x11, 'V', 'e', 'r', '1', '.', '1'});
  Reply({0x11, 'V', 'e', 'r', 0x00});  // exactly four bytes: the two numbers, whatever they are
  Reply({0x11, 'A', 0x00, 'B'});
  auto got = Recorder::Get().Take();
  // Four replies make six messages: each numeric form gives one, and each text form gives two.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].message, WM_WATCH_VERSION);
  EXPECT_EQ(got[0].text, "2.11");
  EXPECT_EQ(got[1].text, "Ver1.1");
  EXPECT_EQ(got[2].message, linktest::kLowLevelId);  // the text form is announced again
  EXPECT_EQ(got[2].wParam, WPARAM{WM_WATCH_VERSION});
  // The second announcement passes on the first one's wParam as its lParam, so both refer to the
  // same text.
  EXPECT_EQ(WPARAM(got[2].lParam), got[1].wParam);
  EXPECT_EQ(got[3].text, std::to_string(0x6556) + "." + std::to_string(0x0072));
  // The text ends at the first zero byte, so the 'B' after it is dropped.
  EXPECT_EQ(got[4].text, "A");
  EXPECT_EQ(link.BusyState(), kIdle);
}

TEST_F(Catalogue, ReadReplyLengthMustMatchTheRequest) {
  BYTE destination[4] = {9, 9, 9, 9};
  link.ReadMemory(0x100, 4, destination);  // no port: nothing goes out, the request is noted
  // Three data bytes against the four requested are reported with the reply id. The request stays
  // noted, so the full reply that follows still completes it.
  Reply({0x13, 1, 2, 3});
  Reply({0x13, 1, 2, 3, 4});
  auto got = Recorder::Get().Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, WM_WATCH_BAD_LENGTH);
  EXPECT_EQ(got[0].lParam, 0x13);
  EXPECT_EQ(got[1].message, WM_WATCH_READ);
  EXPECT_EQ(got[1].wParam, WPARAM(destination));
  EXPECT_EQ(got[1].lParam, 4);
  EXPECT_EQ(destination[3], 4);
}

TEST_F(Catalogue, RepliesBecomeTheirMessages) {
  BYTE info[6] = {};
  // These calls set what two rows below expect: the path info reply reports this buffer, and the
  // written reply reports the 3 bytes asked for here.
  link.RequestPathInfo(info);
  link.WriteMemory(0, 3, info);
  struct Case {
    Bytes reply;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  } cases[] = {
      {{0x15}, WM_WATCH_ERASED, 0, 0},
      {{0x17}, WM_WATCH_WRITTEN, 0, 3},
      {{0x19, 0x00, 0xD0, 0x01, 0x05, 0x01}, WM_WATCH_PATH_INFO, WPARAM(info), 6},
      {{0x1B}, WM_WATCH_PATH_INFO_SET, 0, 0},
      {{0x1D}, WM_WATCH_1D, 0, 0},
      {{0x1F}, WM_WATCH_1F, 0, 0},
      {{0x21}, WM_WATCH_21, 0, 0},
      {{0x23}, WM_WATCH_23, 0, 0},
      {{0x25}, WM_WATCH_UNPROTECTED, 0, 0},
      {{0x2F}, WM_WATCH_AGPS_EXPIRY, 0, 0},
      {{0xF0}, WM_WATCH_FAILED, 0, 0},
      {{0x3A, 0x07}, WM_WATCH_DATE_TIME, 7, 0},
      {{0x3A, 0x00, 0x00}, WM_WATCH_BAD_LENGTH, 0, 0x3A},
      {{0x25, 0x00}, WM_WATCH_BAD_LENGTH, 0, 0x25},
      {{0x2D, 0x01}, WM_WATCH_BAD_LENGTH, 0, 0x2D},
  };
  for (auto& c : cases) {
    Reply(c.reply);
    // Taking the messages on each pass keeps one row's message from being counted in the next.
    auto got = Recorder::Get().Take();
    ASSERT_EQ(got.size(), 1u) << int(c.reply[0]);
    EXPECT_EQ(got[0].message, c.message) << int(c.reply[0]);
    EXPECT_EQ(got[0].wParam, c.wParam) << int(c.reply[0]);
    EXPECT_EQ(got[0].lParam, c.lParam) << int(c.reply[0]);
  }
  // Five data bytes fill six: the first three are copied, a zero goes in at index 3, and the last
  // two follow it. This is why the row expects a length of 6.
  EXPECT_EQ(Bytes(info, info + 6), (Bytes{0x00, 0xD0, 0x01, 0x00, 0x05, 0x01}));
}

TEST_F(Catalogue, IdentifyProgramUpdateAndUnknownReplies) {
  Reply({0x2D, 0x01, 0x02, 0x00, 0x01});
  // The request makes the link busy, and the 0x29 reply does not clear that state, as the last
  // check shows.
  link.RequestProgramUpdate();
  Reply({0x29, 0x00, 0x00, 0x00});
  // An unknown id and an empty payload post nothing, so only two messages are expected.
  Reply({0x40, 0x01});
  Reply({});
  auto got = Recorder::Get().Take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, WM_WATCH_IDENTIFY);
  EXPECT_EQ(got[0].bytes, (Bytes{0x01, 0x02, 0x00, 0x01}));
  EXPECT_EQ(got[1].message, WM_WATCH_PROGRAM_UPDATE);
  EXPECT_EQ(link.BusyState(), kBusyProgramUpdate);
}

TEST(PathNames, CodesAndText) {
  // The name is the last ten bytes of the record, offsets 34 to 43.
  BYTE record[44] = {};
  const BYTE stored[] = {3, 28, 23, 10};
  std::memcpy(record + 34, stored, sizeof stored);
  PathNameToText(record);
  // Code 10 comes out as a zero byte here, and the rest of the field is zero too.
  EXPECT_EQ(Bytes(record + 34, record + 44), (Bytes{'S', 'N', 'A', 0, 0, 0, 0, 0, 0, 0}));
  // Only nine bytes are copied; the tenth is still zero from the conversion above and becomes code
  // 37. The conversion loses information, since 'a' and '.' both become 9.
  std::memcpy(record + 34, "a-b?x*\"9.", 9);
  PathNameToCodes(record);
  EXPECT_EQ(Bytes(record + 34, record + 44), (Bytes{9, 10, 42, 11, 40, 33, 36, 43, 9, 37}));
  EXPECT_EQ(DecodePathChar(38), '\xA7');
  // 43 is the code '9' received above; 44, one past it, decodes to zero.
  EXPECT_EQ(DecodePathChar(44), '\0');
}

}  // namespace
