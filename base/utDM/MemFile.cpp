#include "base/utDM/MemFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

CMemFile::CMemFile(std::size_t growBytes) : fGrowBytes(growBytes ? growBytes : 1024) {}

CMemFile::CMemFile(const void* data, std::size_t bytes)
    : fBytes(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + bytes),
      fGrowBytes(1024) {}

std::uint64_t CMemFile::Seek(std::int64_t offset, SeekPosition from) {
  std::int64_t base = from == begin ? 0 : from == current ? std::int64_t(fPosition) : std::int64_t(fBytes.size());
  std::int64_t to;
  if (__builtin_add_overflow(base, offset, &to)) to = offset > 0 ? std::int64_t(fBytes.size()) : 0;
  fPosition = std::size_t(std::clamp<std::int64_t>(to, 0, std::int64_t(fBytes.size())));
  return fPosition;
}

std::size_t CMemFile::Read(void* data, std::size_t bytes) {
  const std::size_t n = std::min(bytes, fBytes.size() - fPosition);
  if (n) std::memcpy(data, fBytes.data() + fPosition, n);
  fPosition += n;
  return n;
}

bool CMemFile::Write(const void* data, std::size_t bytes) {
  if (bytes == 0) return true;
  const std::size_t end = fPosition + bytes;
  if (end < fPosition) return false;
  try {
    // The step is the least the memory grows by; growing by half of what it holds as well keeps a file
    // written in small pieces (a log downloaded block by block) from being copied whole at every step.
    if (end > fBytes.capacity())
      fBytes.reserve(std::max(end, fBytes.capacity() + std::max(fGrowBytes, fBytes.capacity() / 2)));
    if (end > fBytes.size()) fBytes.resize(end);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  std::memcpy(fBytes.data() + fPosition, data, bytes);
  fPosition = end;
  return true;
}

bool CMemFile::SetLength(std::uint64_t length) {
  try {
    fBytes.resize(std::size_t(length));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  fPosition = std::min(fPosition, fBytes.size());
  return true;
}
