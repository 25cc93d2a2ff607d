/*
 * Cuts input of any length into 64-byte blocks and mixes each into four state words. The stream
 * overloads, and the padding added by Finalize, all pass through the Update that takes a pointer
 * and a length. Between calls buffer_ holds the bytes of the unfinished block, and count_ tells
 * how many there are. The digest can be read only after Finalize, which also ends all further
 * input.
 */
#include "base/cmd5/cmd5.h"

#include <cstring>

#include "base/utAssert.h"

namespace {

// One set bit and then zeros; 64 bytes are enough because Finalize takes between 1 and 64 of them.
const unsigned char kPadding[64] = {0x80};

// The rounds pass n from 4 to 23, so neither shift reaches 32, which would be undefined.
// RotateLeft(0x80000001, 4) gives 0x18.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// Picks the bit of y where x has a 1 and the bit of z where it has a 0; G does the same with z as
// the selector.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Changes only its first argument; the calls rotate a, b, c, d so that each word is updated in
// turn.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
inline void Md5Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
  a = b + RotateLeft(a + Fn(b, c, d) + x + t, s);
}

// Builds the words low byte first on every host: bytes 01 02 03 04 give 0x04030201. The casts come
// before the shifts so that a high byte is not shifted into the sign of an int.
void Decode(uint32_t out[16], const unsigned char in[64]) {
  for (int i = 0; i < 16; ++i)
    out[i] = uint32_t(in[4 * i]) | uint32_t(in[4 * i + 1]) << 8 | uint32_t(in[4 * i + 2]) << 16 |
             uint32_t(in[4 * i + 3]) << 24;
}

void Encode(unsigned char* out, const uint32_t* in, int words) {
  for (int i = 0; i < words; ++i)
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<unsigned char>(in[i] >> (8 * b));
}

std::unique_ptr<char[]> EmptyText() {
  auto text = std::make_unique<char[]>(1);
  text[0] = 0;
  return text;
}

}  // namespace

CMD5::CMD5()
    : state_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476}, count_{0, 0}, buffer_{}, digest_{},
      finalized_(0) {}

// A null stream gives the digest of empty input.
CMD5::CMD5(FILE* stream) : CMD5() {
  Update(stream);
  Finalize();
}

CMD5::CMD5(std::istream& stream) : CMD5() {
  Update(stream);
  Finalize();
}

void CMD5::Update(const unsigned char* bytes, uint32_t length) {
  if (finalized_) return;
  // Bytes already waiting in buffer_: after 70 bytes the count is 560 bits, and 70 & 63 is 6.
  uint32_t index = (count_[0] >> 3) & 0x3F;
  // Adds length * 8 to a 64-bit count held in two words. A sum below the old low word means a
  // carry, and length >> 29 supplies the bits the shift drops: 0x20000000 bytes add 0 to the low
  // word and 1 to the high one.
  uint32_t low = count_[0] + (length << 3);
  if (low < count_[0]) ++count_[1];
  count_[0] = low;
  count_[1] += length >> 29;

  uint32_t room = 64 - index;
  uint32_t i = 0;
  // With 6 bytes waiting and 200 new ones, 58 complete the buffered block, two blocks are taken
  // straight from the input, and the last 14 wait in buffer_.
  if (length >= room) {
    std::memcpy(buffer_ + index, bytes, room);
    Transform(buffer_);
    for (i = room; i + 63 < length; i += 64) Transform(bytes + i);
    index = 0;
  }
  if (length > i) std::memcpy(buffer_ + index, bytes + i, length - i);
}

// A finalized object still reads the stream to its end and closes it, but ignores the bytes.
void CMD5::Update(FILE* stream) {
  if (!stream) return;
  unsigned char piece[1024];
  size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, stream)) > 0) Update(piece, uint32_t(got));
  std::fclose(stream);
}

void CMD5::Update(std::istream& stream) {
  char piece[1024];
  while (stream.good()) {
    stream.read(piece, sizeof piece);
    // The last, short read sets the fail state yet still delivers bytes, so gcount decides, not
    // the state: 2500 bytes arrive as 1024, 1024 and 452.
    Update(reinterpret_cast<const unsigned char*>(piece), uint32_t(stream.gcount()));
  }
}

void CMD5::Finalize() {
  if (finalized_) return;
  unsigned char bits[8];
  // The bit count must be saved before padding, since Update counts the padding too.
  Encode(bits, count_, 2);
  uint32_t index = (count_[0] >> 3) & 0x3F;
  // Pads to 56 bytes modulo 64, leaving room for the 8 count bytes that complete the block. At
  // least one byte is added: index 55 takes 1, index 56 takes 64.
  uint32_t padLength = index < 56 ? 56 - index : 120 - index;
  Update(kPadding, padLength);
  Update(bits, 8);
  Encode(digest_, state_, 4);
  std::memset(buffer_, 0, sizeof buffer_);
  // Set last, because Update ignores its input once this is set.
  finalized_ = 1;
}

// Returns a new array that the caller owns; check that Finalize has run before reading 16 bytes,
// as the array otherwise holds one.
std::unique_ptr<unsigned char[]> CMD5::RawDigest() const {
  if (!finalized_) {
    auto empty = std::make_unique<unsigned char[]>(1);
    empty[0] = 0;
    return empty;
  }
  auto raw = std::make_unique<unsigned char[]>(16);
  std::memcpy(raw.get(), digest_, 16);
  return raw;
}

std::unique_ptr<char[]> CMD5::HexDigest() const {
  if (!finalized_) return EmptyText();
  static const char kDigits[] = "0123456789abcdef";
  auto hex = std::make_unique<char[]>(33);
  for (int i = 0; i < 16; ++i) {
    // High half first: 0x3a becomes "3a".
    hex[2 * i] = kDigits[digest_[i] >> 4];
    hex[2 * i + 1] = kDigits[digest_[i] & 15];
  }
  hex[32] = 0;
  return hex;
}

void CMD5::Transform(const unsigned char block[64]) {
  // Update refuses to run once finalized, so only a fault inside this class can get here.
  if (finalized_) ReportAssertion(".\\cmd5", 300);
  // The rounds work on copies because the old state is added back at the end.
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], x[16];
  Decode(x, block);

  Md5Step<F>(a, b, c, d, x[0], 7, 0xd76aa478);   Md5Step<F>(d, a, b, c, x[1], 12, 0xe8c7b756);
  Md5Step<F>(c, d, a, b, x[2], 17, 0x242070db);  Md5Step<F>(b, c, d, a, x[3], 22, 0xc1bdceee);
  Md5Step<F>(a, b, c, d, x[4], 7, 0xf57c0faf);   Md5Step<F>(d, a, b, c, x[5], 12, 0x4787c62a);
  Md5Step<F>(c, d, a, b, x[6], 17, 0xa8304613);  Md5Step<F>(b, c, d, a, x[7], 22, 0xfd469501);
  Md5Step<F>(a, b, c, d, x[8], 7, 0x698098d8);   Md5Step<F>(d, a, b, c, x[9], 12, 0x8b44f7af);
  Md5Step<F>(c, d, a, b, x[10], 17, 0xffff5bb1); Md5Step<F>(b, c, d, a, x[11], 22, 0x895cd7be);
  Md5Step<F>(a, b, c, d, x[12], 7, 0x6b901122);  Md5Step<F>(d, a, b, c, x[13], 12, 0xfd987193);
  Md5Step<F>(c, d, a, b, x[14], 17, 0xa679438e); Md5Step<F>(b, c, d, a, x[15], 22, 0x49b40821);

  // This round takes the words in steps of 5 from 1, modulo 16: 1, 6, 11, 0.
  Md5Step<G>(a, b, c, d, x[1], 5, 0xf61e2562);   Md5Step<G>(d, a, b, c, x[6], 9, 0xc040b340);
  Md5Step<G>(c, d, a, b, x[11], 14, 0x265e5a51); Md5Step<G>(b, c, d, a, x[0], 20, 0xe9b6c7aa);
  Md5Step<G>(a, b, c, d, x[5], 5, 0xd62f105d);   Md5Step<G>(d, a, b, c, x[10], 9, 0x02441453);
  Md5Step<G>(c, d, a, b, x[15], 14, 0xd8a1e681); Md5Step<G>(b, c, d, a, x[4], 20, 0xe7d3fbc8);
  Md5Step<G>(a, b, c, d, x[9], 5, 0x21e1cde6);   Md5Step<G>(d, a, b, c, x[14], 9, 0xc33707d6);
  Md5Step<G>(c, d, a, b, x[3], 14, 0xf4d50d87);  Md5Step<G>(b, c, d, a, x[8], 20, 0x455a14ed);
  Md5Step<G>(a, b, c, d, x[13], 5, 0xa9e3e905);  Md5Step<G>(d, a, b, c, x[2], 9, 0xfcefa3f8);
  Md5Step<G>(c, d, a, b, x[7], 14, 0x676f02d9);  Md5Step<G>(b, c, d, a, x[12], 20, 0x8d2a4c8a);

  // Steps of 3 from 5: 5, 8, 11, 14, 1.
  Md5Step<H>(a, b, c, d, x[5], 4, 0xfffa3942);   Md5Step<H>(d, a, b, c, x[8], 11, 0x8771f681);
  Md5Step<H>(c, d, a, b, x[11], 16, 0x6d9d6122); Md5Step<H>(b, c, d, a, x[14], 23, 0xfde5380c);
  Md5Step<H>(a, b, c, d, x[1], 4, 0xa4beea44);   Md5Step<H>(d, a, b, c, x[4], 11, 0x4bdecfa9);
  Md5Step<H>(c, d, a, b, x[7], 16, 0xf6bb4b60);  Md5Step<H>(b, c, d, a, x[10], 23, 0xbebfbc70);
  Md5Step<H>(a, b, c, d, x[13], 4, 0x289b7ec6);  Md5Step<H>(d, a, b, c, x[0], 11, 0xeaa127fa);
  Md5Step<H>(c, d, a, b, x[3], 16, 0xd4ef3085);  Md5Step<H>(b, c, d, a, x[6], 23, 0x04881d05);
  Md5Step<H>(a, b, c, d, x[9], 4, 0xd9d4d039);   Md5Step<H>(d, a, b, c, x[12], 11, 0xe6db99e5);
  Md5Step<H>(c, d, a, b, x[15], 16, 0x1fa27cf8); Md5Step<H>(b, c, d, a, x[2], 23, 0xc4ac5665);

  // Steps of 7 from 0: 0, 7, 14, 5.
  Md5Step<I>(a, b, c, d, x[0], 6, 0xf4292244);   Md5Step<I>(d, a, b, c, x[7], 10, 0x432aff97);
  Md5Step<I>(c, d, a, b, x[14], 15, 0xab9423a7); Md5Step<I>(b, c, d, a, x[5], 21, 0xfc93a039);
  Md5Step<I>(a, b, c, d, x[12], 6, 0x655b59c3);  Md5Step<I>(d, a, b, c, x[3], 10, 0x8f0ccc92);
  Md5Step<I>(c, d, a, b, x[10], 15, 0xffeff47d); Md5Step<I>(b, c, d, a, x[1], 21, 0x85845dd1);
  Md5Step<I>(a, b, c, d, x[8], 6, 0x6fa87e4f);   Md5Step<I>(d, a, b, c, x[15], 10, 0xfe2ce6e0);
  Md5Step<I>(c, d, a, b, x[6], 15, 0xa3014314);  Md5Step<I>(b, c, d, a, x[13], 21, 0x4e0811a1);
  Md5Step<I>(a, b, c, d, x[4], 6, 0xf7537e82);   Md5Step<I>(d, a, b, c, x[11], 10, 0xbd3af235);
  Md5Step<I>(c, d, a, b, x[2], 15, 0x2ad7d2bb);  Md5Step<I>(b, c, d, a, x[9], 21, 0xeb86d391);

  // These sums wrap modulo 2^32, as MD5 requires.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

// Prints nothing for an object that is not finalized.
std::ostream& operator<<(std::ostream& out, const CMD5& md5) { return out << md5.HexDigest().get(); }
