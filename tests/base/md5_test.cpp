/*
 * Checks the MD5 class against known digests and against itself. Data goes in through Update or a
 * stream constructor, Finalize closes the calculation, and the result is read as hex text or raw
 * bytes. Texts fed whole serve as the reference for the same texts fed in pieces or from a stream.
 */
#include "base/cmd5/cmd5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "tests/support/test_env.h"

namespace {

std::string Hex(CMD5& md5) { return md5.HexDigest().get(); }

std::string DigestOf(const std::string& text) {
  CMD5 md5;
  md5.Update(reinterpret_cast<const unsigned char*>(text.data()), uint32_t(text.size()));
  md5.Finalize();
  return Hex(md5);
}

// The last piece may be shorter: 200 bytes split at 65 arrive as 65, 65, 65 and 5.
std::string DigestInPieces(const std::string& text, size_t split) {
  CMD5 md5;
  auto bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t at = 0; at < text.size(); at += split)
    md5.Update(bytes + at, uint32_t(std::min(split, text.size() - at)));
  md5.Finalize();
  return Hex(md5);
}

}  // namespace

TEST(MD5, TestSuiteOfTheStandard) {
  // The last text has 80 bytes and so runs past the first 64-byte block; the one before it has 62
  // and needs a second block for its padding.
  const struct { const char* text; const char* hex; } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(DigestOf(c.text), c.hex) << '"' << c.text << '"';
}

TEST(MD5, PiecesGiveTheDigestOfTheWhole) {
  // Lengths around the padding boundary (55 bytes fit one padding block, 56 need two) and the block size.
  for (size_t length : {55u, 56u, 63u, 64u, 65u, 200u}) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += char('a' + i % 26);
    std::string whole = DigestOf(text);
    for (size_t split : {1u, 3u, 55u, 56u, 64u, 65u})
      EXPECT_EQ(DigestInPieces(text, split), whole) << length << " bytes split at " << split;
  }
  // The loop above compares the class with itself, so these two fixed digests tie both sides of
  // the padding boundary to known results.
  EXPECT_EQ(DigestOf(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(DigestOf(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
}

TEST(MD5, FinalizedDigestDoesNotChange) {
  CMD5 md5;
  // Before Finalize the hex text is empty and the raw bytes read as zero.
  EXPECT_STREQ(md5.HexDigest().get(), "");
  EXPECT_EQ(md5.RawDigest()[0], 0);
  md5.Update(reinterpret_cast<const unsigned char*>("abc"), 3);
  md5.Finalize();
  // Data added after Finalize must be ignored, and a second Finalize must not pad again, so the
  // digest stays that of "abc".
  md5.Update(reinterpret_cast<const unsigned char*>("xyz"), 3);
  md5.Finalize();
  EXPECT_EQ(Hex(md5), "900150983cd24fb0d6963f7d28e17f72");
  auto raw = md5.RawDigest();
  EXPECT_EQ(raw[0], 0x90);
  EXPECT_EQ(raw[15], 0x72);
}

TEST(MD5, StreamsAreReadToTheirEnd) {
  // 3000 bytes are 46 blocks of 64 and 56 bytes more, so the end of the stream falls on a partial
  // block that needs a second one for its padding.
  std::string text(3000, 'x');
  std::istringstream in(text);
  CMD5 fromStream(in);
  EXPECT_EQ(Hex(fromStream), DigestOf(text));

  auto file = vztest::MakeTempDir() / "data.bin";
  vztest::WriteFileBytes(file, text);
  CMD5 fromFile(std::fopen(file.c_str(), "rb"));  // the digest closes the stream
  EXPECT_EQ(Hex(fromFile), DigestOf(text));

  std::ostringstream out;
  out << fromFile;
  EXPECT_EQ(out.str(), DigestOf(text));
}
