/*
 * Bytes 0x80 to 0x9F go through a table and every other byte keeps its value as the character.
 */
#include "base/utCp1252.h"

namespace {

// 0x80..0x9F; the unassigned 0x81, 0x8D, 0x8F, 0x90 and 0x9D map to themselves.
const char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

char16_t WidenCp1252(char byte) {
  // Where char is signed, 0x80 would be negative and miss the range test; unsigned, it finds entry
  // 0, U+20AC.
  unsigned char b = static_cast<unsigned char>(byte);
  return b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char16_t(b);
}

int WidenCp1252Text(char16_t* destination, const char* text, int capacity) {
  if (!destination || capacity <= 0) return 0;
  int n = 0;
  // With capacity 1 only the closing 0 is written.
  for (; text && text[n] && n < capacity - 1; ++n) destination[n] = WidenCp1252(text[n]);
  destination[n] = 0;
  return n;
}
