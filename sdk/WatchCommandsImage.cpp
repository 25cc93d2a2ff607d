// The image write procedure of the link: an S2-record file (24-bit addresses from 0x80000) becomes the
// watch's program region 0x000000-0x01CFFF, erased sector by sector and written piece by piece, reply
// by reply on the receive thread, closed by a check pair at its last two bytes.
#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>

#include "sdk/WatchCommands.h"
#include "sdk/WatchLink.h"

using namespace watchcmd;

namespace {

constexpr DWORD kImageBase = 0x80000;
constexpr DWORD kCheckPairAddress = CWatchLink::kImageSize - 2;

bool ParseHex(const std::string& line, size_t at, size_t digits, DWORD* value) {
  if (line.size() < at + digits) return false;
  auto [end, ec] = std::from_chars(line.data() + at, line.data() + at + digits, *value, 16);
  return ec == std::errc() && end == line.data() + at + digits;
}

// Decodes one S2 record into the image. False when the record breaks a rule of the format.
bool LoadRecord(const std::string& line, BYTE* image, DWORD* next) {
  DWORD count = 0, address = 0;
  if (!ParseHex(line, 2, 2, &count) || !ParseHex(line, 4, 6, &address)) return false;
  if (address < kImageBase) return true;
  if (address < *next || count < 4 || line.size() != count * 2 + 4) return false;
  DWORD dataLength = count - 4;
  DWORD offset = address - kImageBase;
  if (offset + dataLength > CWatchLink::kImageSize) return false;
  unsigned sum = count + (address & 0xFF) + ((address >> 8) & 0xFF) + (address >> 16);
  for (DWORD i = 0; i <= dataLength; ++i) {  // the data bytes, then the checksum
    DWORD byte = 0;
    if (!ParseHex(line, 10 + i * 2, 2, &byte)) return false;
    if (i < dataLength) image[offset + i] = static_cast<BYTE>(byte);
    sum += byte;
  }
  if ((sum & 0xFF) != 0xFF) return false;
  *next = address + dataLength;
  return true;
}

}  // namespace

DWORD CWatchLink::WriteImageFile(const std::string& fileName) {
  std::ifstream file(fileName);
  if (!file) return 0;
  std::fill(m_image.begin(), m_image.end(), BYTE{0xFF});
  DWORD next = kImageBase;
  std::string line;
  while (std::getline(file, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.rfind("S2", 0) != 0) continue;
    if (!LoadRecord(line, m_image.data(), &next)) return 0;
  }
  m_total = next - kImageBase;
  if (m_total == 0) return 0;
  m_cursor = 0;
  SetBusy(kBusyImageWrite);
  EraseSector(0);
  return m_total;
}

void CWatchLink::ContinueImageErase() {
  Post(WM_WATCH_IMAGE_ERASED, m_cursor, 0);
  m_cursor += kSectorSize;
  if (m_cursor < kImageSize) {
    EraseSector(m_cursor);
    return;
  }
  m_cursor = 0;
  WriteMemory(0, static_cast<BYTE>(std::min(m_total, kMaxMemoryCount)), m_image.data());
}

void CWatchLink::ContinueImageWrite() {
  DWORD written = m_cursor;
  m_cursor += m_writeCount;
  if (m_cursor >= kImageSize) SetBusy(kIdle);  // idle before the owner hears of the last piece
  Post(WM_WATCH_IMAGE_WRITTEN, written, m_writeCount);
  if (m_cursor >= kImageSize) return;
  if (m_cursor < m_total) {
    WriteMemory(m_cursor, static_cast<BYTE>(std::min(m_total - m_cursor, kMaxMemoryCount)),
                m_image.data() + m_cursor);
    return;
  }
  BYTE check = 0;
  for (DWORD i = 0; i < kCheckPairAddress; ++i) check ^= m_image[i];
  m_image[kCheckPairAddress] = check;
  m_image[kCheckPairAddress + 1] = check ^ 0xFF;
  m_cursor = kCheckPairAddress;
  WriteMemory(kCheckPairAddress, 2, m_image.data() + kCheckPairAddress);
}
