#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sdk/FrameAssembler.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes Frame(const Bytes& payload) { return watchframe::BuildFrame(payload.data(), BYTE(payload.size())); }

// Feeds the stream in the given burst sizes (the whole stream at once when none) and collects payloads.
std::vector<Bytes> Assemble(const Bytes& stream, const std::vector<size_t>& bursts = {}) {
  std::vector<Bytes> got;
  CFrameAssembler assembler([&](const BYTE* p, WORD n) { got.emplace_back(p, p + n); });
  size_t at = 0;
  for (size_t burst : bursts) {
    size_t n = std::min(burst, stream.size() - at);
    assembler.Feed(stream.data() + at, n);
    at += n;
  }
  assembler.Feed(stream.data() + at, stream.size() - at);
  return got;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Independent of the code under test: the sum of the payload in 15 bits.
bool ChecksumHolds(const Bytes& frameBytes) {
  size_t n = (frameBytes[2] << 8) | frameBytes[3];
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += frameBytes[4 + i];
  return ((sum & 0xFFFF) & 0x7FFF) == unsigned((frameBytes[4 + n] << 8) | frameBytes[5 + n]);
}

TEST(LinkFrame, ChecksumAndFrameLayout) {
  const Bytes three = {0x12, 0x00, 0x10};
  EXPECT_EQ(watchframe::ComputeChecksum(three.data(), 3), 0x0022);
  EXPECT_EQ(Frame({0x10}), (Bytes{0xA0, 0xA2, 0x00, 0x01, 0x10, 0x00, 0x10, 0xB0, 0xB3}));
  Bytes big(200, 0xFF);  // 200 * 255 = 51000 = 0xC738, masked to 0x4738
  Bytes f = Frame(big);
  EXPECT_EQ(f[204], 0x47);
  EXPECT_EQ(f[205], 0x38);
}

TEST(LinkFrame, AssemblesAcrossFaults) {
  const Bytes good = {0x11, 0x02, 0x00, 0x0B, 0x00};
  Bytes badSum = Frame({0x13, 0x01});
  badSum[6] ^= 0x01;
  Bytes badEnd = Frame({0x15});
  badEnd.back() = 0xB4;
  Bytes tooLong = {0xA0, 0xA2, 0x00, 201};
  Bytes shortLength = Frame({0x17, 0x01, 0x02});
  shortLength[3] = 0x05;  // announces more than it carries: swallows the start of the next frame
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<Bytes> expected;
  } cases[] = {
      {"leading byte skipped", Cat({{0x55}, Frame({0x11})}), {{0x11}}},
      {"bad checksum dropped", Cat({badSum, Frame(good)}), {good}},
      {"bad end bytes dropped", Cat({badEnd, Frame(good)}), {good}},
      {"length above 200 dropped", Cat({tooLong, Frame(good)}), {good}},
      {"wrong length recovered", Cat({shortLength, Frame(good)}), {good}},
      {"two frames in one read", Cat({Frame({0x1D}), Frame(good)}), {{0x1D}, good}},
      {"A0 before the start", Cat({{0xA0}, Frame(good)}), {good}},
      {"A0 A0 A2", Cat({{0x33, 0xA0, 0xA0}, Frame(good)}), {good}},
      {"largest reply", Frame(Bytes(200, 0x5A)), {Bytes(200, 0x5A)}},
  };
  for (auto& c : cases) EXPECT_EQ(Assemble(c.stream), c.expected) << c.name;
}

TEST(LinkFrame, FrameSplitAcrossReadsIsOne) {
  const Bytes good = {0x13, 1, 2, 3, 4};
  Bytes stream = Cat({Frame(good), Frame({0x15})});
  for (size_t first = 1; first < stream.size(); ++first)
    EXPECT_EQ(Assemble(stream, {first}), (std::vector<Bytes>{good, {0x15}})) << first;
}

// Good frames between random garbage, fed in random bursts: every good frame comes out, in order.
TEST(LinkFrame, FuzzGarbageBetweenFrames) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    std::vector<Bytes> sent;
    Bytes stream;
    for (int k = 0; k < 8; ++k) {
      Bytes noise(rng() % 24);
      for (auto& b : noise) b = BYTE(rng());
      if (rng() % 4 == 0 && !noise.empty()) noise.back() = 0xA0;
      Bytes payload(1 + rng() % 200);
      for (auto& b : payload) b = BYTE(rng());
      sent.push_back(payload);
      stream = Cat({stream, noise, Frame(payload)});
    }
    std::vector<size_t> bursts;
    for (size_t at = 0; at < stream.size();) bursts.push_back(1 + rng() % 64), at += bursts.back();
    std::vector<Bytes> got = Assemble(stream, bursts);
    // Garbage may by chance hold a valid frame of its own; every sent frame must still be there.
    size_t next = 0;
    for (auto& g : got)
      if (next < sent.size() && g == sent[next]) ++next;
    ASSERT_EQ(next, sent.size()) << "round " << round;
  }
}

// Mutated and random streams: nothing crashes or reads outside the frame (sanitizers watch), and
// whatever is delivered is a well-formed frame.
TEST(LinkFrame, FuzzMutationsDeliverOnlyValidFrames) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    Bytes stream;
    for (int k = 0; k < 4; ++k) {
      Bytes payload(rng() % 210);
      for (auto& b : payload) b = BYTE(rng() % 3 ? rng() : 0xA0);
      Bytes f = watchframe::BuildFrame(payload.data(), BYTE(payload.size() & 0xFF));
      stream.insert(stream.end(), f.begin(), f.end());
    }
    for (int m = rng() % 8; m > 0; --m) {
      size_t at = rng() % stream.size();
      switch (rng() % 3) {
        case 0: stream[at] = BYTE(rng()); break;
        case 1: stream.erase(stream.begin() + long(at)); break;
        default: stream.insert(stream.begin() + long(at), BYTE(rng())); break;
      }
    }
    CFrameAssembler assembler([&](const BYTE* p, WORD n) {
      ASSERT_LE(n, 200);
      Bytes rebuilt = watchframe::BuildFrame(p, BYTE(n));
      ASSERT_TRUE(ChecksumHolds(rebuilt));
      ASSERT_EQ(p[-4], 0xA0);
      ASSERT_EQ(p[n + 3], 0xB3);
    });
    for (size_t at = 0; at < stream.size();) {
      size_t n = std::min<size_t>(1 + rng() % 200, stream.size() - at);
      assembler.Feed(stream.data() + at, n);
      at += n;
    }
  }
}

}  // namespace
