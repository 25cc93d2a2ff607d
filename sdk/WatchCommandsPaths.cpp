// The path procedures of the link: reading and writing the path records of the watch region
// kPathRegion, reply by reply on the receive thread, and the character codes of their names.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "sdk/WatchCommands.h"
#include "sdk/WatchLink.h"

using namespace watchcmd;

namespace {
// A character's position in this string is its code: 'A' stands at 10, the space at 36, the double
// quote at 43.
constexpr char kCodeChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ .\xA7'?!-\"";
constexpr BYTE kCodeCount = sizeof kCodeChars - 1;  // 44
constexpr BYTE kSpaceCode = 36;
constexpr size_t kNameBytes = 10;  // length byte and up to nine codes

// The cap of 195 makes the narrowing to a byte lossless: 440 bytes, ten records, go as 195, 195
// and 50.
BYTE Piece(DWORD left) { return static_cast<BYTE>(std::min(left, kMaxMemoryCount)); }
}  // namespace

namespace watchcmd {

char DecodePathChar(BYTE code) { return code < kCodeCount ? kCodeChars[code] : '\0'; }

BYTE EncodePathChar(char c) {
  // toupper needs a value in unsigned char range, so a negative char such as 0xA7 is cast first.
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (BYTE code = 0; code < kCodeCount; ++code)
    if (kCodeChars[code] == upper) return code;
  return kSpaceCode;
}

// A length byte above 9 is cut to 9, so reading stays inside the record and the last text byte
// remains NUL: 3, 10, 11, 12 becomes "ABC" and seven NULs.
void PathNameToText(BYTE* record) {
  BYTE* name = record + kPathNameOffset;
  size_t length = std::min<size_t>(name[0], kNameBytes - 1);
  BYTE text[kNameBytes] = {};
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<BYTE>(DecodePathChar(name[1 + i]));
  std::memcpy(name, text, kNameBytes);
}

void PathNameToCodes(BYTE* record) {
  BYTE* name = record + kPathNameOffset;
  size_t length = strnlen(reinterpret_cast<const char*>(name), kNameBytes - 1);
  BYTE codes[kNameBytes] = {static_cast<BYTE>(length)};
  for (size_t i = 0; i < length; ++i) codes[1 + i] = EncodePathChar(static_cast<char>(name[i]));
  std::memcpy(name, codes, kNameBytes);
}

}  // namespace watchcmd

void CWatchLink::ConvertPathNames(BYTE* records, DWORD count, void (*convert)(BYTE*)) {
  for (DWORD i = 0; i < count; ++i) convert(records + i * kPathRecordSize);
}

// ---- path read ----

BOOL CWatchLink::ReadPaths(BYTE* records, BYTE capacity, BYTE* countDestination) {
  if (!records || !countDestination) return FALSE;
  // The state is in place before the request goes out, because the reply is handled on the receive
  // thread and may arrive before this method returns.
  m_countDestination = countDestination;
  m_procedureBase = records;
  m_pathCapacity = capacity;
  SetBusy(kBusyPathRead);
  return RequestPathInfo(m_image.data());
}

void CWatchLink::ContinuePathReadInfo() {
  // The watch's count cannot make the procedure write past the records the caller has room for.
  BYTE count = std::min(m_image[4], m_pathCapacity);
  *m_countDestination = count;
  m_total = count * kPathRecordSize;
  if (count == 0) SetBusy(kIdle);
  else ReadMemory(kPathRegion, Piece(m_total), m_procedureBase);
  Post(WM_WATCH_PATH_READ, m_total, 0);
}

void CWatchLink::ContinuePathRead() {
  m_readDestination += m_readCount;
  DWORD done = static_cast<DWORD>(m_readDestination - m_procedureBase);
  if (done < m_total) {
    Post(WM_WATCH_PATH_READ, m_total, done);
    ReadMemory(kPathRegion + done, Piece(m_total - done), m_readDestination);
    return;
  }
  // Conversion waits for the last piece, since a piece can end inside a record: the first 195
  // bytes stop within the fifth record, bytes 176-219.
  ConvertPathNames(m_procedureBase, m_total / kPathRecordSize, PathNameToText);
  SetBusy(kIdle);
  Post(WM_WATCH_PATH_READ, m_total, m_total);
}

// ---- path write ----

BOOL CWatchLink::WritePaths(const BYTE* records, BYTE recordCount) {
  if (!records) return FALSE;
  // Just the pointer is kept; the records are copied in ContinuePathWriteInfoSet, so the caller
  // must keep them alive until then.
  m_writeSource = records;
  m_total = recordCount * kPathRecordSize;
  SetBusy(kBusyPathWrite);
  return RequestPathInfo(m_image.data());
}

void CWatchLink::ContinuePathWriteInfo() {
  Post(WM_WATCH_PATH_WRITE, 0, 0);
  // The info bytes go back with the record count replaced: bytes 0-2 form the 24-bit value, low
  // byte first, and byte 5 stays the high half of the 16-bit value.
  m_image[4] = static_cast<BYTE>(m_total / kPathRecordSize);
  DWORD value24 = m_image[0] | (m_image[1] << 8) | (m_image[2] << 16);
  WritePathInfo(value24, static_cast<WORD>(m_image[4] | (m_image[5] << 8)));
}

void CWatchLink::ContinuePathWriteInfoSet() {
  Post(WM_WATCH_PATH_WRITE, 0, 1);
  // Encoding works on the image copy, leaving the caller's text alone. The copy overwrites the
  // info bytes, which the step before has already sent back.
  std::memcpy(m_image.data(), m_writeSource, m_total);
  ConvertPathNames(m_image.data(), m_total / kPathRecordSize, PathNameToCodes);
  m_cursor = kPathRegion;
  EraseSector(kPathRegion);
}

void CWatchLink::ContinuePathWriteErase() {
  Post(WM_WATCH_PATH_WRITE, m_total, 0);
  WriteMemory(m_cursor, Piece(m_total), m_image.data());
}

void CWatchLink::ContinuePathWriteWrite() {
  m_cursor += m_writeCount;
  // The cursor is a watch address; its distance from kPathRegion is also the offset of the next
  // piece in the image.
  DWORD done = m_cursor - kPathRegion;
  if (done >= m_total) SetBusy(kIdle);  // idle before the owner hears of the last piece
  Post(WM_WATCH_PATH_WRITE, m_total, done);
  if (done >= m_total) return;
  WriteMemory(m_cursor, Piece(m_total - done), m_image.data() + done);
}
