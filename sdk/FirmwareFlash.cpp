// The second half of the firmware update: sector 0 prepared, the boot copy and its sum, the language
// sectors and customer settings, the program-update command, the main image and its sum, then the
// wait for the restarting watch, whose port may come back under another name.
#include <algorithm>
#include <cstring>

#include "base/utFormat.h"
#include "sdk/FirmwarePackage.h"
#include "sdk/LabelProgressCtrl.h"
#include "sdk/SdkUtilities.h"
#include "sdk/SdkUtils.h"
#include "sdk/WatchConnector.h"
#include "sdk/WatchLink.h"
#include "sdk/WatchOpDlg.h"
#include "sdk/WatchOpMessages.h"

namespace vellix {
namespace {

constexpr int kStateLanguage = 116;
constexpr int kStateCustomer = 117;
constexpr int kStateBootFirst = 118;
constexpr int kStateBootSecond = 119;
constexpr int kStateBootSum = 120;
constexpr int kStateSectorZero = 121;
constexpr int kStateMainImage = 123;
constexpr int kStateMainSum = 129;

constexpr std::size_t kBootSize = 8192;
// Three sectors: two for the boot code and a third used as the block that carries its sum.
constexpr std::size_t kBootCopySize = 12288;
constexpr int kFirstLanguageSector = 244;
// The five sectors 244 to 248 take the 20480 bytes by which the larger image exceeds the smaller
// one.
constexpr int kLastLanguageSector = 248;
// First sector past the main image, and also where its sum goes: 32 * 4096 is 0x20000.
constexpr int kMainEndSector = 32;
constexpr DWORD kBootSumAddress = 0x24000;
constexpr DWORD kMainSumAddress = 0x20000;
constexpr DWORD kCustomerSectorAddress = 0xFF000;
constexpr DWORD kLanguagePauseMs = 100;

// The sum wraps at 65536: a sector full of 0xFF adds up to 0xFF000 and gives 0xF000.
std::uint16_t ByteSum(const std::uint8_t* bytes, std::size_t count) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum = std::uint16_t(sum + bytes[i]);
  return sum;
}

}  // namespace

// Returns a reference to one shared object, so a changed value applies to every timer started
// afterwards.
FirmwareTimings& FirmwareUpdateTimings() {
  static FirmwareTimings timings;
  return timings;
}

// Cuts the image out of the checked package and prepares the boot copy and its sum, then starts
// with sector 0. The remaining steps are separate methods, each issuing one request to the watch.
void CWatchOpDlg::StartFirmwareWrite() {
  // The image comes from the bytes that passed the checks, not from a second read of the file.
  if (packageBytes.size() < kPackageHeaderSize + std::size_t(imageSize)) {
    PostError(VELLIX_ERR_FIRMWARE_PACKAGE);
    return Finish();
  }
  // The buffer has the larger size for both layouts; with the smaller image the language part
  // stays zero.
  image.assign(kImageSizeV11, 0);
  std::copy_n(packageBytes.begin() + kPackageHeaderSize, imageSize, image.begin());
  ShowTransferPanel(FALSE);
  SetStatusText(u"Writing data ...");
  bootCopy.assign(kBootCopySize, 0);
  CopyWithSum(image.data(), bootCopy.data(), kBootSize, &bootSum);
  // The larger layout's five extra steps are its five language sectors.
  ProgressBar().SetRange(0, std::size_t(imageSize) == kImageSizeV10 ? 37 : 42);
  ProgressBar().SetPos(1);
  ProgressBar().SetStep(1);
  ClearFlashFlags();
}

void CWatchOpDlg::ClearFlashFlags() {
  AddLog(u"Clear flash");
  // The erase of sector 0 leaves the user's settings nowhere but in the copy, so nothing is erased
  // before the copy is on disk. A copy taken from an unfinished update is the sector as it was before
  // that update began: the watch's own sector 0 may since have been erased or half written.
  if (!sectorCopyTaken && !PrepareSectorCopy()) {
    AddLog(u"Saving the settings failed");
    PostError(VELLIX_ERR_AGPS_PACKET_FILE);
    return Finish();
  }
  // Needed when the copy comes from an unfinished update; a copy made just now already equals the
  // image.
  sectorImage = savedSectorCopy;
  state = kStateSectorZero;
  subState = kKindWriteFirst;
  AddLog(u"Write sector : 0, 000000");
  Flash().WriteBlock(0, sectorImage.data(), WORD(kFlashSectorSize));
}

// Edits the flag areas of the sector 0 image, then saves the result to disk. The saved copy
// therefore holds the edited sector, not the one read from the watch. A false result means that
// nothing was saved and the erase must not begin.
bool CWatchOpDlg::PrepareSectorCopy() {
  std::fill(sectorImage.begin() + 224, sectorImage.begin() + 256, 0xFF);
  sectorImage[224] = 0xFE;
  // Both branches change only the end of the 32 bytes filled above, so the fill has to come first.
  if (featureByte != 0) {
    sectorImage[252] = 0x3F;
    std::fill(sectorImage.begin() + 253, sectorImage.begin() + 256, 0x00);
  } else {
    sectorImage[254] = 0x0F;
    sectorImage[255] = 0x00;
  }
  std::fill(sectorImage.begin() + 256, sectorImage.begin() + 1280, 0xFF);
  savedSectorCopy = sectorImage;
  sectorCopyPath = SaveSectorCopy(watchIdentity, savedSectorCopy);
  if (sectorCopyPath.empty()) return false;
  sectorCopySaved = TRUE;
  // Notes how many erases had been sent when the copy reached the disk, as a mark for telling
  // later erases from earlier ones.
  erasesBeforeCopySaved = Flash().ErasesSent();
  return true;
}

// Puts the first boot sector at sector 34, address 0x22000. The second half follows at 35 and the
// sum at 36, so the image's first 8192 bytes do not go to sectors 0 and 1 here.
void CWatchOpDlg::WriteBootCopy() {
  state = kStateBootFirst;
  currentSector = 34;
  imageOffset = 0;
  AddLog(utFormat(u"Write sector : %u, %06X", unsigned(currentSector), unsigned(currentSector) * kFlashSectorSize));
  PostFirmwareProgress();
  Flash().WriteBlock(34 * kFlashSectorSize, bootCopy.data(), WORD(kFlashSectorSize));
}

void CWatchOpDlg::WriteBootCopySecondHalf() {
  state = kStateBootSecond;
  currentSector = 35;
  imageOffset = int(kFlashSectorSize);
  AddLog(utFormat(u"Write sector : %u, %06X", unsigned(currentSector), unsigned(currentSector) * kFlashSectorSize));
  PostFirmwareProgress();
  Flash().WriteBlock(35 * kFlashSectorSize, bootCopy.data() + kFlashSectorSize, WORD(kFlashSectorSize));
}

void CWatchOpDlg::WriteBootCopySum() {
  state = kStateBootSum;
  AddLog(utFormat(u"Write sector 34-35 checksum : %04X", unsigned(bootSum)));
  // Reuses the third sector of the buffer, so the two boot sectors before it stay intact.
  std::uint8_t* block = bootCopy.data() + kBootSize;
  std::fill(block, block + kFlashSectorSize, 0xFF);
  // Low byte first: a sum of 0x1234 is stored as 34 12, with 0xFF in the rest of the sector.
  block[0] = std::uint8_t(bootSum & 0xFF);
  block[1] = std::uint8_t(bootSum >> 8);
  PostFirmwareProgress();
  Flash().WriteBlock(kBootSumAddress, block, WORD(kFlashSectorSize));
}

void CWatchOpDlg::AfterBootCopy() {
  // The main image starts at sector 2 because the image's first two sectors are the boot part
  // already written as a copy.
  firstMainSector = 2;
  state = kStateMainImage;
  SetStatusText(u"Writing data ...");
  AddLog(u"Writing data ...");
  // The smaller image has no language part and goes straight to the program update, skipping the
  // sector 255 settings too.
  if (std::size_t(imageSize) == kImageSizeV10) return RequestProgramUpdateAfterSettings();
  WriteLanguageSectors();
}

void CWatchOpDlg::WriteLanguageSectors() {
  state = kStateLanguage;
  AddLog(u"Write language sector");
  currentSector = kFirstLanguageSector;
  // Language data follows the main part of the image, from byte 131072 on.
  imageOffset = int(kImageSizeV10);
  AddLog(utFormat(u"Write sector : %u, %06X", unsigned(currentSector), unsigned(currentSector) * kFlashSectorSize));
  PostFirmwareProgress();
  Flash().WriteBlock(DWORD(currentSector) * kFlashSectorSize, image.data() + imageOffset, WORD(kFlashSectorSize));
}

// Expects currentSector to have been advanced already, and moves only imageOffset. The two must
// stay in step: sector 248 belongs to offset 147456, whose 4096 bytes end exactly at the image's
// end. At 249 the language part is done and the settings are read.
void CWatchOpDlg::WriteNextLanguageSector() {
  if (currentSector > kLastLanguageSector) {
    WaitMilliseconds(kLanguagePauseMs);
    return ReadSettingsSource();
  }
  ProgressBar().StepIt();
  PostFirmwareProgress();
  imageOffset += int(kFlashSectorSize);
  AddLog(utFormat(u"Write sector : %u, %06X", unsigned(currentSector), unsigned(currentSector) * kFlashSectorSize));
  Flash().WriteBlock(DWORD(currentSector) * kFlashSectorSize, image.data() + imageOffset, WORD(kFlashSectorSize));
}

void CWatchOpDlg::ReadSettingsSource() {
  AddLog(u"Read sec0, get PairID & CmpOffset, Sens");
  state = kStateLanguage;
  // Overwrites the prepared sector 0 image, so none of its bytes can pass for freshly read ones.
  sectorImage.fill(0x35);
  Flash().ReadSectorZero();
}

void CWatchOpDlg::ReadSector255() {
  AddLog(u"Read sector 255");
  Flash().ReadBlock(255, kKindFirmware, kFlashSectorSize);
}

// Merges bytes from sector 0 and the settings file into the block in the flash data area, then
// writes the whole sector back. Bytes not set here go out as they stand in that area, so it must
// hold sector 255 by now.
void CWatchOpDlg::WriteCustomerSettings() {
  std::uint8_t* sector = Flash().DataArea();
  std::memcpy(sector + 12, sectorImage.data() + 72, 3);
  std::memcpy(sector + 4, sectorImage.data() + 76, 8);
  // Bit 7 is set in each case, the unit adds 2 and the time format 1; with both on the byte is
  // 0x83.
  sector[0] = std::uint8_t(0x80 + (customerSettings.UnitFormat != 0 ? 2 : 0) +
                           (customerSettings.TimeFormat != 0 ? 1 : 0));
  // A language the watch does not have (negative ones too) falls back to the first.
  if (customerSettings.Language < 0 || customerSettings.Language > 4) customerSettings.Language = 0;
  sector[1] = std::uint8_t(customerSettings.Language);
  // Valid zones are 0 to 49; a value outside that range becomes 40.
  if (customerSettings.Timezone < 0 || customerSettings.Timezone > 49) customerSettings.Timezone = 40;
  sector[2] = std::uint8_t(customerSettings.Timezone);
  AddLog(u"Write customer setting to sector 255");
  state = kStateCustomer;
  subState = kKindWriteFirst;
  PostFirmwareProgress();
  Flash().WriteBlock(kCustomerSectorAddress, sector, WORD(kFlashSectorSize));
}

void CWatchOpDlg::RequestProgramUpdateAfterSettings() {
  state = kStateMainImage;
  // Set before the request goes out, since OnProgramUpdateAck ignores an answer nobody is waiting
  // for.
  awaitingProgramUpdate = TRUE;
  // A watch that never answers would leave the operation waiting for ever.
  SetTimer(kTimerCommandStep, FirmwareUpdateTimings().programUpdateWaitMs);
  if (CWatchLink* watch = WatchLink()) watch->RequestProgramUpdate();
}

void CWatchOpDlg::OnProgramUpdateAck() {
  AddLog(u"Prog Update AcK");
  // A repeated or late answer stops here; otherwise it would start the erase again in the middle
  // of the write.
  if (!awaitingProgramUpdate) return;
  awaitingProgramUpdate = FALSE;
  KillTimer(kTimerCommandStep);
  UnprotectAndEraseSector1();
}

void CWatchOpDlg::UnprotectAndEraseSector1() {
  state = kStateMainImage;
  AddLog(u"\r\nUnprotect & erase 4096");
  Flash().StartEraseSteps(kFlashSectorSize);
}

// Starts the main image at byte 8192 and restarts the sum, which therefore covers sectors 2 to 31
// without the boot or language parts.
void CWatchOpDlg::WriteFirstMainSector() {
  state = kStateMainImage;
  currentSector = firstMainSector;
  imageOffset = int(firstMainSector * kFlashSectorSize);
  AddLog(utFormat(u"Write sector : %u, %06X", unsigned(currentSector), unsigned(currentSector) * kFlashSectorSize));
  mainSum = 0;
  Flash().WriteBlockKeepSteps(DWORD(currentSector) * kFlashSectorSize, image.data() + imageOffset,
                              WORD(kFlashSectorSize));
  // Summed from the image in memory, not from what the watch stored.
  mainSum = std::uint16_t(mainSum + ByteSum(image.data() + imageOffset, kFlashSectorSize));
}

void CWatchOpDlg::WriteNextMainSector() {
  // As with the language sectors, currentSector is advanced before the call. Sector 31 is the last
  // written, and its data ends at image byte 131072.
  if (currentSector == kMainEndSector) return WriteMainChecksum();
  ProgressBar().StepIt();
  PostFirmwareProgress();
  imageOffset += int(kFlashSectorSize);
  AddLog(utFormat(u"Write sector : %u, %06X", unsigned(currentSector), unsigned(currentSector) * kFlashSectorSize));
  Flash().WriteBlockKeepSteps(DWORD(currentSector) * kFlashSectorSize, image.data() + imageOffset,
                              WORD(kFlashSectorSize));
  mainSum = std::uint16_t(mainSum + ByteSum(image.data() + imageOffset, kFlashSectorSize));
}

void CWatchOpDlg::WriteMainChecksum() {
  AddLog(utFormat(u"Checksum = %04lX", static_cast<unsigned long>(mainSum)));
  state = kStateMainSum;
  // Low byte first, as with the boot sum. The bytes are kept in a member, so the pointer passed to
  // the write stays valid after this method returns.
  mainSumBytes = {std::uint8_t(mainSum & 0xFF), std::uint8_t(mainSum >> 8)};
  Flash().WriteBlockOnePiece(kMainSumAddress, mainSumBytes.data(), 2);
}

// Two timers start together: one limits the whole wait, the other gives the watch time to restart
// before StartReconnectPoll begins the regular polls.
void CWatchOpDlg::StartReconnectWait() {
  SetTimer(kTimerReconnectWait, FirmwareUpdateTimings().reconnectLimitMs);
  SetTimer(kTimerReconnectPause, FirmwareUpdateTimings().reconnectPauseMs);
}

void CWatchOpDlg::StartReconnectPoll() {
  KillTimer(kTimerReconnectPause);
  SetTimer(kTimerReconnectPoll, FirmwareUpdateTimings().reconnectPollMs);
}

void CWatchOpDlg::PollWatchAfterUpdate() {
  state = kStateFirmwareReconnect;
  AddLog(u"Read addres 0 (128B)");
  // The restarting watch's port goes away and may come back as another device: a link whose port
  // hung up is replaced by one on the watch's port as it is found now.
  CWatchLink* watch = WatchLink();
  if (!watch || watch->IsLost()) {
    // The limit timer keeps running across failed attempts, so returning here does not extend the
    // wait.
    if (!Connector().ReopenWatchLink(*this)) return;  // not back yet: the next poll tries again
    AddLog(u"Watch port opened again");
  }
  Flash().Read128(0);
}

// Enters the same restore as a finished update, without writing firmware; the progress bar is set
// to the two steps that are left.
void CWatchOpDlg::ResumeSettingsRestore() {
  AddLog(u"Firmware current, settings of the last update not restored");
  ShowTransferPanel(FALSE);
  ProgressBar().SetRange(0, 2);
  ProgressBar().SetPos(0);
  ProgressBar().SetStep(1);
  StartClockRestore();
}

void CWatchOpDlg::OnWatchReconnected() {
  // All the wait timers are stopped before the restore, so a late tick cannot send another poll or
  // end the operation as timed out.
  KillTimer(kTimerReconnectPoll);
  KillTimer(kTimerReconnectWait);
  KillTimer(kTimerReconnectPause);
  KillTimer(kTimerReplyWait);
  AddLog(u"Fwupd, reconnect watch OK");
  StartClockRestore();
}

}  // namespace vellix
