/*
 * Moves the sign into the lowest bit, then emits five-bit chunks, lowest first, each plus 63 as a
 * character.
 */
#include "base/utPolyline.h"

#include "base/utStr.h"

const utStr_C& EncodePolylineSigned(int32_t value) {
  uint32_t shifted = uint32_t(value) << 1;
  if (value < 0) shifted = ~shifted;
  return EncodePolylineChunks(int32_t(shifted));
}

const utStr_C& EncodePolylineChunks(int32_t value) {
  thread_local utStr_C text;
  text.Assign(u"");
  while (value >= 32) {
    text.AppendChar(char16_t(((value & 31) | 32) + 63));
    value >>= 5;
  }
  text.AppendChar(char16_t(value + 63));
  // Chunk 29 becomes character 92, a backslash, which needs escaping.
  text.JsEscape();
  return text;
}
