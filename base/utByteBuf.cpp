/*
 * Both buffers run on the same helpers, which take the block, its capacity and its length by
 * reference and change them together: no block means capacity 0 and length 0. An append makes room
 * first, then copies behind the current length. When growing fails the whole buffer is dropped, so
 * a false result for lack of memory also means that the earlier bytes are gone. Loading and saving
 * work only in the mode given at construction.
 */
#include "base/utByteBuf.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "base/utMem.h"
#include "base/utPath.h"

namespace {

constexpr int kFirstArrayCapacity = 64;
constexpr long long kMinBufBytes = 20480;

void FreeBytes(std::uint8_t*& data, int& capacity, int& length) {
  MemFree(data);
  data = nullptr;
  capacity = length = 0;
}

// Reallocates a byte block, zero-filled when it is the first; on failure the old block is freed and
// every count becomes 0.
bool Resize(std::uint8_t*& data, int& capacity, int& length, long long bytes) {
  // The counts are int, so a size above INT_MAX is handled like a failed allocation instead of
  // being cut off.
  void* grown = bytes > INT_MAX ? nullptr : MemRealloc(data, static_cast<size_t>(bytes), data == nullptr);
  if (!grown) {
    FreeBytes(data, capacity, length);
    return false;
  }
  data = static_cast<std::uint8_t*>(grown);
  capacity = static_cast<int>(bytes);
  return true;
}

void ClearBytes(std::uint8_t* data, int capacity, int& length) {
  length = 0;
  MemSetSafe(data, 0, static_cast<size_t>(capacity));
}

}  // namespace

bool utByteArray_C::Append(int n, const void* bytes) {
  if (n <= 0 || !bytes) return false;
  const long long needed = static_cast<long long>(fLength) + n;
  // Equality grows too, so the capacity stays above the length. Appending 64 bytes to an empty
  // array gives 64 / 64 + 1 = 2 steps, hence 128 bytes.
  if (needed >= fCapacity) {
    const long long step = fCapacity > 0 ? fCapacity : kFirstArrayCapacity;
    if (!Resize(fData, fCapacity, fLength, (needed / step + 1) * step)) return false;
  }
  std::memcpy(fData + fLength, bytes, static_cast<size_t>(n));
  fLength += n;
  return true;
}

void utByteArray_C::Clear() { ClearBytes(fData, fCapacity, fLength); }

void utByteArray_C::Free() { FreeBytes(fData, fCapacity, fLength); }

bool utByteBuf_C::Grow(long long bytes) {
  if (bytes == 0) bytes = 2LL * fCapacity;
  if (bytes < kMinBufBytes) bytes = kMinBufBytes;
  if (bytes <= fCapacity) return true;
  return Resize(fData, fCapacity, fLength, bytes);
}

bool utByteBuf_C::Append(int n, const void* bytes) {
  if (n <= 0 || !bytes) return false;
  const long long needed = static_cast<long long>(fLength) + n;
  // With 20480 bytes allocated, a need of 21000 doubles to 40960, while a need of 70000 exceeds
  // the double and is allocated exactly.
  if (needed > fCapacity && !Grow(needed > 2LL * fCapacity ? needed : 0)) return false;
  std::memcpy(fData + fLength, bytes, static_cast<size_t>(n));
  fLength += n;
  return true;
}

bool utByteBuf_C::LoadFile(const char16_t* path) {
  if (fMode != MODE_LOAD) return false;
  Clear();
  const std::uint32_t size = utPath_C(path).GetFileSize();
  if (size == 0) return false;
  FILE* stream = OpenFileStream(path, u"rb");
  if (!stream) return false;
  // Rounds up to the next multiple strictly above the size, so a file of exactly 20480 bytes gets
  // 40960 and the loop below can still take all of it.
  if (!Grow(static_cast<long long>(size / kMinBufBytes) * kMinBufBytes + kMinBufBytes)) {
    CloseFileStream(stream);
    return false;
  }
  // The file may have grown since its size was taken: never more than capacity - 1 bytes.
  while (fLength < fCapacity - 1) {
    const size_t got = std::fread(fData + fLength, 1, static_cast<size_t>(fCapacity - 1 - fLength), stream);
    if (got == 0) break;
    fLength += static_cast<int>(got);
  }
  CloseFileStream(stream);
  return true;
}

bool utByteBuf_C::SaveFile(const char16_t* path) const {
  if (fMode != MODE_SAVE || !fData || fLength <= 0) return false;
  FILE* stream = OpenFileStream(path, u"wb");
  if (!stream) return false;
  std::fwrite(fData, 1, static_cast<size_t>(fLength), stream);
  CloseFileStream(stream);
  return true;
}

void utByteBuf_C::Clear() { ClearBytes(fData, fCapacity, fLength); }

void utByteBuf_C::Free() { FreeBytes(fData, fCapacity, fLength); }
