// The first half of the firmware update: the watch's long version from sector 0, its line's index
// file, the history and the question, the settings file and the package, and the package's checks.
// Every name that comes from outside (the watch's line, the index's entries) becomes a local file
// name only when it is one plain name.
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/utFormat.h"
#include "sdk/FirmwareLines.h"
#include "sdk/FirmwarePackage.h"
#include "sdk/IniFile.h"
#include "sdk/SdkUtils.h"
#include "sdk/SectorZeroState.h"
#include "sdk/WatchLink.h"
#include "sdk/WatchOpDlg.h"
#include "sdk/WatchOpMessages.h"
#include "sdk/WatchSettings.h"
#include "sdk/YesNoDlg.h"

namespace vellix {
namespace {

constexpr char16_t kIndexSection[] = u"Method1";

// Set before each download starts, since the four kinds of file share one downloader and one
// timeout timer.
enum DownloadPhase { kPhaseIndex = 0, kPhaseSettings = 1, kPhasePackage = 2, kPhaseHistory = 3 };

std::u16string Wide(const std::string& text) { return QString::fromLatin1(text.c_str()).toStdU16String(); }
std::string Latin1(const std::u16string& text) { return QString::fromStdU16String(text).toLatin1().toStdString(); }

// One name inside the data folder: not empty, no separator, not "." or "..", no control character.
bool IsPlainFileName(const std::u16string& name) {
  // An empty name would otherwise point at the data folder itself, and a dot name or a separator
  // would lead out of it.
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c < 0x20) return false;
  return true;
}

bool SameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  return QString::fromStdU16String(a).compare(QString::fromStdU16String(b), Qt::CaseInsensitive) == 0;
}

std::u16string Trim(const std::u16string& text) {
  const size_t from = text.find_first_not_of(u" \t");
  if (from == std::u16string::npos) return {};
  // The early return guarantees a character that is not blank, so the last position is found too
  // and the length is at least 1.
  return text.substr(from, text.find_last_not_of(u" \t") - from + 1);
}

}  // namespace

// Resets the site from the caller's strings on each start, which drops a line folder that
// CheckFirmwareUpdate appended in an earlier run.
void CWatchOpDlg::StartFirmwareUpdate() {
  busy = TRUE;
  firmwareSite = FtpSiteInfo{firmwareStrings[0], firmwareStrings[1], firmwareStrings[2], firmwareStrings[3],
                             firmwareStrings[4], u""};
  ShowTransferPanel(TRUE);
  StartWatchOperation('s');
}

void CWatchOpDlg::BeginFirmwareCheck() {
  ShowTransferPanel(TRUE);
  setWindowTitle(QStringLiteral("Firmware update"));
  state = kStateFirmwareUpdate;
  AddLog(u"Read sector 0 ...");
  SetStatusText(u"Check for udpate ...");
  Flash().ReadSectorZero();
}

// Works from the sector 0 image that BeginFirmwareCheck asked for. It derives the watch's firmware
// and line, builds the index name from them and starts the index download.
void CWatchOpDlg::CheckFirmwareUpdate() {
  state = kStateFirmwareUpdate;
  CWatchLink* watch = WatchLink();
  watchIdentity = WatchIdentity(watch ? watch->PortNumber() : 0);
  // A false result leaves without calling Finish here, so the operation's next step or ending is
  // up to that call.
  if (!TakeSavedSectorCopy()) return;
  // An update cut while sector 0 was erased or rewritten left no long version on the watch: the copy
  // saved before the erase still names the firmware and line the update is for.
  const bool fromCopy = sectorCopyTaken && sectorImage[kLongVersionAt] == 0xFF;
  const std::string longVersion =
      LongVersionOf(fromCopy ? savedSectorCopy.data() : sectorImage.data(), watchFirmware, firmwareLine);
  char number[32];
  std::snprintf(number, sizeof number, "%d.%d", watchFirmware.major, watchFirmware.minor);
  const float f = std::strtof(number, nullptr);
  // The text is parsed as a decimal number, so 1.3 meets the lower bound exactly and gets the
  // first prefix, while 1.4 gets the second. A minor of 10 reads as 1.1, not as something above
  // 1.9.
  const std::u16string prefix = f >= 1.3f && f < 1.4f ? u"10044" : u"09059";
  AddLog(u"Long ver : " + prefix + u":" + Wide(longVersion));
  indexName = prefix + u"_" + firmwareLine + u".txt";
  AddLog(indexName);
  // The line is text from the watch and is now part of a local file name, so the check must come
  // before the download.
  if (!IsPlainFileName(indexName)) {
    PostError(VELLIX_ERR_FIRMWARE_INDEX);
    return Finish();
  }
  // With this customer code, the part of the line before "_" becomes a subfolder: line VZA10_X
  // turns directory "fw" into "fw/VZA10". A line that does not split into exactly two parts, or a
  // directory that already contains the first part, leaves the path as it is.
  if (SameIgnoringCase(firmwareSite.extra, kFixedCustomerCode)) {
    StringList parts;
    SplitText(firmwareLine, parts, u'_');
    if (parts.size() == 2 && firmwareSite.directory.find(parts[0]) == std::u16string::npos)
      firmwareSite.directory += u"/" + parts[0];
  }
  DownloadFirmwareIndex();
}

void CWatchOpDlg::DownloadFirmwareIndex() {
  // Destroys the previous downloader before the new one is constructed; assignment alone would let
  // both exist for a moment.
  ftp.reset();
  ftp = std::make_unique<CFtpDownload>(this);
  downloadPhase = kPhaseIndex;
  // A negative timeout is raised to 0, as the unsigned conversion would turn it into a wait of
  // weeks.
  SetTimer(kTimerDownloadTimeout, UINT(std::max(downloadTimeoutMs, 0)));
  ftp->DownloadFile(firmwareSite, indexName, FALSE, 0, passiveFtp);
}

// Decides from the index's entry "0" whether there is an update. If so, it keeps the entry for
// ConfirmFirmwareUpdate and first fetches the history file when the index names one.
void CWatchOpDlg::OnFirmwareIndexReady() {
  const std::u16string indexPath = LibraryDataFolder() + indexName;
  std::u16string entry;
  if (ReadIniString(indexPath, kIndexSection, u"0", entry) != 0 || entry.empty()) {
    PostError(VELLIX_ERR_FIRMWARE_INDEX);
    return Finish();
  }
  latestFirmware = FirmwareVersion{};
  // An entry without "_" names no version: it is no update.
  if (!ParseLongVersion(Latin1(entry), &latestFirmware) ||
      !IsFirmwareUpdateAvailable(&watchFirmware, &latestFirmware)) {
    // Current firmware together with a saved sector copy means that an earlier update wrote its
    // firmware but did not restore the settings, so only that remains to be done.
    if (sectorCopyTaken) return ResumeSettingsRestore();
    PostMsg(VELLIX_MSG_FIRMWARE_CURRENT, 0);
    return Finish();
  }
  indexEntry = entry;
  changeNotes.clear();
  std::u16string history;
  // The history is optional: without it the question is asked with no change notes.
  if (ReadIniString(indexPath, kIndexSection, u"History", history) != 0 || history.empty())
    return ConfirmFirmwareUpdate();
  if (!IsPlainFileName(history)) {
    PostError(VELLIX_ERR_FIRMWARE_INDEX);
    return Finish();
  }
  if (!ftp) ftp = std::make_unique<CFtpDownload>(this);
  downloadPhase = kPhaseHistory;
  historyName = history;
  SetTimer(kTimerDownloadTimeout, UINT(std::max(downloadTimeoutMs, 0)));
  ftp->DownloadFile(firmwareSite, historyName, FALSE, 0, passiveFtp);
}

// Collects the notes of each history section whose version is newer than the watch's, so a user
// who skipped several versions sees the changes of them all.
void CWatchOpDlg::OnFirmwareHistoryReady() {
  changeNotes.clear();
  const std::u16string path = LibraryDataFolder() + historyName;
  std::vector<std::u16string> sections;
  ReadIniSectionNames(sections, path);
  const std::int32_t base[3] = {watchFirmware.major, watchFirmware.minor, watchFirmware.build};
  for (const std::u16string& section : sections) {
    std::int32_t version[3] = {0, 0, 0};
    ParseDottedVersion(Latin1(section), &version[0], &version[1], &version[2]);
    if (!IsNewerVersion(base, version)) continue;
    changeNotes.push_back(section);
    ReadIniNumberedLines(path, section, changeNotes);
    // The empty entry separates one version's notes from the next in the list.
    changeNotes.emplace_back();
  }
  ConfirmFirmwareUpdate();
}

// Asks the user, then splits the index entry into package name and size and derives the settings
// file's name. Both names are checked before the first of the two downloads begins.
void CWatchOpDlg::ConfirmFirmwareUpdate() {
  const std::u16string version =
      utFormat(u"%d.%d.%d", latestFirmware.major, latestFirmware.minor, latestFirmware.build);
  const std::u16string question = utFormat(
      u"A new watch firmware (%s) is  available !\r\n\r\nNote :\r\nThe firmware update will ERASE ALL workout and "
      u"paths in your watch. \r\n\r\nDo you want to proceed ?",
      version.c_str());
  // Without the show flag no question is put and the update goes ahead as if it had been accepted.
  if (showFlag) {
    CYesNoDlg ask(nullptr);
    ask.Set(u"Message", question, &changeNotes);
    if (ask.DoModal() != IDYES) return Finish();
  }
  // An entry "abc.fw2,131328" yields package abc.fw2, expected size 131328 and settings file
  // abc.ini. Fewer than two fields is an index error.
  StringList fields;
  SplitText(indexEntry, fields, u',');
  if (fields.size() < 2) {
    PostError(VELLIX_ERR_FIRMWARE_INDEX);
    return Finish();
  }
  packageName = Trim(fields[0]);
  const std::string size = Latin1(fields[1]);
  // Text that does not start with a number gives 0, and a negative number is raised to 0 below,
  // because the size is later passed on as unsigned.
  expectedSize = std::int32_t(std::strtol(size.c_str(), nullptr, 10));
  if (expectedSize < 0) expectedSize = 0;
  if (FileExtension(packageName) != u"fw2") {
    PostMsg(VELLIX_MSG_FIRMWARE_CURRENT, 0);
    return Finish();
  }
  settingsFileName = StripExtension(packageName) + u".ini";
  if (!IsPlainFileName(packageName) || !IsPlainFileName(settingsFileName)) {
    PostError(VELLIX_ERR_FIRMWARE_INDEX);
    return Finish();
  }
  DownloadFirmwareSettingsFile();
}

void CWatchOpDlg::DownloadFirmwareSettingsFile() {
  state = kStateFirmwareUpdate;
  SetStatusText(u"Download ...");
  if (!ftp) ftp = std::make_unique<CFtpDownload>(this);
  // Derived again from the package name, so this step depends on nothing but packageName.
  settingsFileName = StripExtension(packageName) + u".ini";
  downloadPhase = kPhaseSettings;
  SetTimer(kTimerDownloadTimeout, UINT(std::max(downloadTimeoutMs, 0)));
  ftp->DownloadFile(firmwareSite, settingsFileName, FALSE, 0, passiveFtp);
}

void CWatchOpDlg::DownloadFirmwarePackage() {
  SetStatusText(u"Download ...");
  if (!ftp) ftp = std::make_unique<CFtpDownload>(this);
  downloadPhase = kPhasePackage;
  SetTimer(kTimerTransferTexts, 1000);
  // Progress is reported for the package alone; OnFirmwarePackageReady turns it off again.
  reportDownloadProgress = TRUE;
  SetTimer(kTimerDownloadTimeout, UINT(std::max(downloadTimeoutMs, 0)));
  ftp->DownloadFile(firmwareSite, packageName, TRUE, std::uint32_t(expectedSize), passiveFtp);
}

// Loads the whole package into packageBytes and copies the check's findings into members, also
// when the check fails. StartFirmwareWrite later takes the image from the same bytes.
BOOL CWatchOpDlg::CheckFirmwarePackageHeader() {
  // Cleared before the file is opened, so a failed open cannot leave an earlier package's bytes
  // behind.
  packageBytes.clear();
  std::ifstream in(QString::fromStdU16String(LibraryDataFolder() + packageName).toStdString(), std::ios::binary);
  if (!in) return FALSE;
  packageBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return FALSE;
  const PackageCheck check = CheckPackageBytes(packageBytes);
  headerVersion = check.headerVersion;
  layoutFlag = check.layoutFlag;
  storedSignature = check.storedSignature;
  return check.ok ? TRUE : FALSE;
}

void CWatchOpDlg::OnFirmwarePackageReady() {
  reportDownloadProgress = FALSE;
  // The customer settings are read now but used much later, when WriteCustomerSettings puts them
  // into sector 255.
  ReadIniSettings(LibraryDataFolder() + settingsFileName, &customerSettings);
  // Size, header, image bounds and signature are all checked on the one read whose bytes are written.
  if (!CheckFirmwarePackageHeader()) {
    AddLog(u"Firmware package check failed");
    PostError(VELLIX_ERR_FIRMWARE_PACKAGE);
    return Finish();
  }
  // Must be set before StartFirmwareWrite, which uses it to bound the copy and to choose the
  // progress range; AfterBootCopy uses it to decide whether language sectors follow.
  imageSize = layoutFlag == 0 ? std::int32_t(kImageSizeV10) : std::int32_t(kImageSizeV11);
  StartFirmwareWrite();
}

}  // namespace vellix
