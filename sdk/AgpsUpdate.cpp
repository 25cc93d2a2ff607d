// The AGPS data update: asks the watch whether its assisted-GPS data is valid, fetches the EPO file
// and its date when it is not (unless today's copy is at hand), turns the file into packets, writes
// them into sectors 230 to 243, stores and sends the expiry date and asks the watch again.
#include <sys/stat.h>

#include <QString>
#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

#include "base/utFormat.h"
#include "platform/qt_text.h"
#include "sdk/EpoPackets.h"
#include "sdk/FtpDownload.h"
#include "sdk/LabelProgressCtrl.h"
#include "sdk/SdkUtilities.h"
#include "sdk/SdkUtils.h"
#include "sdk/TextFile.h"
#include "sdk/WatchLink.h"
#include "sdk/WatchOpDlg.h"
#include "sdk/WatchOpMessages.h"

namespace vellix {
namespace {

constexpr char16_t kEpoFileName[] = u"MTK7d.EPO";
constexpr DWORD kEpoFirstSector = 230;
constexpr DWORD kEpoEndSector = 244;
constexpr std::size_t kPacketAreaSize = 14 * kFlashSectorSize;
constexpr std::size_t kExpiryDayAt = 112;
constexpr UINT kExpiryAckWaitMs = 6000;
constexpr DWORD kBeforeWrittenPauseMs = 500;
constexpr int kMaxRewrites = 1;
constexpr int kExpiryDays = 7;

bool ReadWholeFile(const std::u16string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(Utf8(path), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A whole, checked write: a full disk must not leave a short packet file behind unnoticed.
bool WriteWholeFile(const std::u16string& path, const std::vector<std::uint8_t>& bytes) {
  FILE* file = std::fopen(Utf8(path).c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fflush(file) == 0 && ok;
  return std::fclose(file) == 0 && ok;
}

bool ModifiedToday(const std::u16string& path, off_t* size) {
  struct stat info {};
  if (stat(Utf8(path).c_str(), &info) != 0) return false;
  *size = info.st_size;
  const std::time_t now = std::time(nullptr);
  std::tm today{}, modified{};
  localtime_r(&now, &today);
  localtime_r(&info.st_mtime, &modified);
  return today.tm_year == modified.tm_year && today.tm_mon == modified.tm_mon && today.tm_mday == modified.tm_mday;
}

// The expiry date (year - 2000, month, day) a week after the date on the first line of the date file.
bool ExpiryFromDateLine(const std::string& line, std::array<std::uint8_t, 3>& expiry) {
  int year = 0, month = 0, day = 0;
  // A first line without a whole date dates nothing: today's date would be a guess.
  if (std::sscanf(line.c_str(), "%d-%d-%d", &year, &month, &day) != 3) return false;
  // Only a real calendar date can be dated forward; the watch keeps the year as year - 2000 in one byte.
  if (year < 2000 || year > 2254 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  const std::time_t now = std::time(nullptr);
  std::tm date{};
  localtime_r(&now, &date);
  date.tm_year = year - 1900;
  date.tm_mon = month - 1;
  date.tm_mday = day;
  date.tm_isdst = -1;
  std::tm check = date;
  if (std::mktime(&check) == std::time_t(-1) || check.tm_mday != day || check.tm_mon != month - 1) return false;
  date.tm_mday += kExpiryDays;
  date.tm_hour = 12;  // a daylight-saving change inside the week must not move the day
  std::mktime(&date);
  const int expiryYear = date.tm_year + 1900;
  if (expiryYear < 2000 || expiryYear > 2254) return false;
  expiry = {std::uint8_t(expiryYear - 2000), std::uint8_t(date.tm_mon + 1), std::uint8_t(date.tm_mday)};
  return true;
}

// A new pair replaces the old only when the watch can take it: the EPO file of its one size and a date
// file that dates it. The contents come in the order of the download list: date file, EPO file.
UINT CheckEpoPair(const std::vector<std::vector<std::uint8_t>>& contents) {
  if (contents.size() != 2) return VELLIX_ERR_AGPS_FILE_OPEN;
  if (contents[1].size() != kEpoFileSize) return VELLIX_ERR_AGPS_FILE_SIZE;
  const std::vector<std::uint8_t>& date = contents[0];
  const std::string line(date.begin(), std::find(date.begin(), date.end(), std::uint8_t('\n')));
  std::array<std::uint8_t, 3> expiry{};
  return ExpiryFromDateLine(line, expiry) ? 0u : UINT(VELLIX_ERR_AGPS_FILE_OPEN);
}

}  // namespace

void CWatchOpDlg::StartAgpsUpdate() {
  AddLog(u"UpdateAGPS()");
  BeginAgps();
}

void CWatchOpDlg::BeginAgps() {
  commandLetter = 'r';
  expiryStored = FALSE;
  agpsRewrites = 0;
  agpsSite = FtpSiteInfo{agpsStrings[0], agpsStrings[1], agpsStrings[2], agpsStrings[3], u"", u""};
  ShowTransferPanel(TRUE);
  setWindowTitle(QStringLiteral("A-GPS"));
  StartWatchOperation('r');
}

void CWatchOpDlg::ContinueAgps() {
  ShowTransferPanel(TRUE);
  setWindowTitle(QStringLiteral("A-GPS"));
  state = kStateAgpsUpdate;
  SetStatusText(u"Downloading ...");
  if (featureByte == 0) {
    PostError(VELLIX_ERR_NO_AGPS);
    return Finish();
  }
  CheckAgpsStatus(identifyByte0, identifyByte1);
}

void CWatchOpDlg::CheckAgpsStatus(int a, int b) {
  if (a == 0 && b == 0) return StartEpoDownload();
  AddLog(u"AGPS data is up-to-date");
  PostMsg(VELLIX_MSG_AGPS_CURRENT, 0);
  Finish();
}

BOOL CWatchOpDlg::IsEpoFileFresh() {
  if (visibleFlag) ShowWindow(true);
  const std::u16string folder = LibraryDataFolder();
  off_t epoSize = 0, dateSize = 0;
  // Both files must come from today, only a file of exactly one EPO size can be written, and a pair
  // whose date file dates nothing is fetched again.
  return ModifiedToday(folder + kEpoFileName, &epoSize) && epoSize == off_t(kEpoFileSize) &&
                 ModifiedToday(folder + kDateFileName, &dateSize) && ComputeEpoExpiry() == 0
             ? TRUE
             : FALSE;
}

void CWatchOpDlg::StartEpoDownload() {
  if (IsEpoFileFresh()) return BuildEpoPackets();
  ftp.reset();
  ftp = std::make_unique<CFtpDownload>(this);
  ftp->SetListCheck(CheckEpoPair);
  const std::vector<std::u16string> names{kDateFileName, kEpoFileName};
  SetTimer(kTimerTransferTexts, 1000);
  reportDownloadProgress = TRUE;
  SetTimer(kTimerDownloadTimeout, UINT(std::max(downloadTimeoutMs, 0)));
  ftp->DownloadFiles(agpsSite, &names, TRUE, passiveFtp);
}

void CWatchOpDlg::BuildEpoPackets() {
  reportDownloadProgress = FALSE;
  const std::u16string folder = LibraryDataFolder();
  const std::u16string epoPath = folder + kEpoFileName;
  const std::u16string packetPath = epoPath + u".pkt";
  // Without a valid expiry date nothing is written: the watch would hold data it cannot date.
  if (ComputeEpoExpiry() != 0) {
    AddLog(u"No valid date in datetime.txt");
    PostError(VELLIX_ERR_AGPS_FILE_OPEN);
    return Finish();
  }
  std::vector<std::uint8_t> epo;
  if (!ReadWholeFile(epoPath, epo)) {
    PostError(VELLIX_ERR_AGPS_FILE_OPEN);
    return Finish();
  }
  if (epo.size() != kEpoFileSize) {
    PostError(VELLIX_ERR_AGPS_FILE_SIZE);
    return Finish();
  }
  const std::vector<std::uint8_t> packets = EpoFileToPackets(epo);
  if (!WriteWholeFile(packetPath, packets)) {
    PostError(VELLIX_ERR_AGPS_PACKET_FILE);
    return Finish();
  }
  packetCount = std::uint32_t(kEpoPacketCount);
  AddLog(std::u16string(u"Send ") + kEpoFileName);
  if (!LoadEpoPackets()) return;
  StartEpoSectorWrite();
}

BOOL CWatchOpDlg::LoadEpoPackets() {
  const std::size_t bytes = std::size_t(packetCount) * kEpoPacketSize;
  if (bytes > kEpoPacketBytes) {
    PostError(VELLIX_ERR_AGPS_FILE_SIZE);
    Finish();
    return FALSE;
  }
  std::vector<std::uint8_t> file;
  if (!ReadWholeFile(LibraryDataFolder() + kEpoFileName + u".pkt", file)) {
    PostError(VELLIX_ERR_AGPS_FILE_OPEN);
    Finish();
    return FALSE;
  }
  // What goes to the watch is what was read back, and only when every packet of it holds.
  if (file.size() != bytes || !VerifyEpoPackets(file.data(), file.size())) {
    AddLog(u"Packet file damaged");
    PostError(VELLIX_ERR_AGPS_FILE_SIZE);
    Finish();
    return FALSE;
  }
  packetArea.assign(kPacketAreaSize, 0xFF);
  std::copy(file.begin(), file.end(), packetArea.begin());
  return TRUE;
}

void CWatchOpDlg::StartEpoSectorWrite() {
  SetStatusText(u"Writing data ... ");
  ShowTransferPanel(FALSE);
  sectorIndex = 0;
  epoSectorNumber = kEpoFirstSector;
  state = kStateAgpsUpdate;
  subState = 0;
  ProgressBar().SetRange(0, 16);
  ProgressBar().SetPos(0);
  ProgressBar().SetStep(1);
  AddLog(utFormat(u"Write sector %u", unsigned(epoSectorNumber)));
  Flash().WriteBlock(kEpoFirstSector * kFlashSectorSize, packetArea.data(), WORD(kFlashSectorSize));
}

void CWatchOpDlg::WriteNextEpoSector() {
  if (epoSectorNumber != kEpoEndSector) {
    ++sectorIndex;
    AddLog(utFormat(u"Write sector %u", unsigned(epoSectorNumber)));
    Flash().WriteBlock(epoSectorNumber * kFlashSectorSize, packetArea.data() + sectorIndex * kFlashSectorSize,
                       WORD(kFlashSectorSize));
    ProgressBar().StepIt();
    PostAgpsWriteProgress();
    return;
  }
  Flash().ReadSectorZero();
}

void CWatchOpDlg::PostAgpsWriteProgress() {
  const auto [lower, upper] = ProgressBar().GetRange();
  float percent = upper != lower ? float(ProgressBar().GetPos()) * 100.0f / float(upper - lower) : 0.0f;
  if (percent < 0.0f) percent = 0.0f;
  const VellixTransferProgress record{2u, percent};
  PostMsgBlock(VELLIX_MSG_TRANSFER_PROGRESS, &record, sizeof record);
}

void CWatchOpDlg::StoreEpoExpiry() {
  ProgressBar().StepIt();
  PostAgpsWriteProgress();
  sectorImage[kExpiryDayAt] = expiryDate[2];
  sectorImage[kExpiryDayAt + 1] = expiryDate[1];
  sectorImage[kExpiryDayAt + 2] = expiryDate[0];
  expiryStored = TRUE;
  SealSettingsBlock(sectorImage.data(), watchVersion);
  Flash().WriteBlock(0, sectorImage.data(), WORD(kFlashSectorSize));
}

int CWatchOpDlg::ComputeEpoExpiry() {
  expiryDate = {255, 255, 255};
  const std::u16string folder = LibraryDataFolder();
  struct stat info {};
  if (stat(Utf8(folder + kEpoFileName).c_str(), &info) != 0 ||
      stat(Utf8(folder + kDateFileName).c_str(), &info) != 0)
    return -1;
  CTextFile file;
  if (!file.Open(folder + kDateFileName, "rt")) return -1;
  std::string line;
  if (!file.ReadLine(line)) return -1;
  file.Close();
  return ExpiryFromDateLine(line, expiryDate) ? 0 : -1;
}

void CWatchOpDlg::FinishSettingsWrite() {
  ProgressBar().SetPos(ProgressBar().GetRange().second);
  SendEpoExpiry();
}

void CWatchOpDlg::SendEpoExpiry() {
  const int year = expiryDate[0] + 2000, month = expiryDate[1], day = expiryDate[2];
  SetTimer(kTimerCommandStep, kExpiryAckWaitMs);
  if (CWatchLink* watch = WatchLink()) watch->WriteAgpsExpiryDate(year, month, day);
  char text[48];
  std::snprintf(text, sizeof text, "Write Expired date %04d-%02d-%02d", year, month, day);
  AddLog(QString::fromLatin1(text).toStdU16String());
}

void CWatchOpDlg::OnEpoExpiryWritten() {
  KillTimer(kTimerCommandStep);
  SendIdentifyRequest(FALSE);
}

void CWatchOpDlg::OnAgpsStatusAfterWrite(int a, int b) {
  KillTimer(kTimerIdentify);
  if (a == 0 && b == 0) {
    AddLog(u"not updated");
    // One rewrite may mend a write the watch did not take; a watch that still refuses ends here.
    if (agpsRewrites++ < kMaxRewrites) {
      expiryStored = FALSE;
      return StartEpoDownload();
    }
    ProgressBar().SetPos(ProgressBar().GetRange().second);
    PostAgpsWriteProgress();
    return EndWithError(VELLIX_ERR_TIMEOUT);
  }
  ProgressBar().SetPos(ProgressBar().GetRange().second);
  PostAgpsWriteProgress();
  WaitMilliseconds(kBeforeWrittenPauseMs);
  PostMsgBlock(VELLIX_MSG_AGPS_WRITTEN, expiryDate.data(), expiryDate.size());
  Finish();
}

}  // namespace vellix
