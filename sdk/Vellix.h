#pragma once
// The public interface of libVellix.so, the watch SDK.
//
// Every entry point takes the caller's window handle first and returns at once. The operation then
// runs on the calling thread, driven by its Qt event loop (the caller keeps a QApplication and keeps
// pumping events), and answers only by posting two registered messages to the caller's window:
//   VELLIX_MSG_NAME   wParam = a result or progress code (0x2000..0x2024), lParam = a block or 0
//   VELLIX_ERROR_NAME wParam = a failure code (0x1000..0x1016), lParam = 0
// Each operation ends with exactly one final message. A non-zero lParam is a global memory block
// (platform/global_memory.h) that the receiver owns and frees with GlobalFree; text blocks carry no
// terminator, so their length is GlobalSize. Numbers in blocks are little-endian.
//
// Codes count as if their last two hexadecimal digits were decimal: 0x1009 is followed by 0x1010;
// 0x100A..0x100F and 0x200A..0x200F never occur.
#include <cstdint>

#include "platform/win_types.h"

#define VELLIX_MSG_NAME u"Vellix_SDK_V1.0_MSG"
#define VELLIX_ERROR_NAME u"Vellix_SDK_V1.0_ERROR"

enum VellixError : std::uint32_t {
  VELLIX_ERR_NO_PORT = 0x1000,           // no watch port was found or could be chosen
  VELLIX_ERR_PORT_OPEN = 0x1001,         // the chosen port could not be opened
  VELLIX_ERR_NO_VERSION = 0x1002,        // the watch did not answer the version request on any port
  VELLIX_ERR_PATH_LISTS = 0x1003,        // the paths to write are not 10 paths with 10 names
  VELLIX_ERR_TIMEOUT = 0x1004,           // a reply or step did not come in time, or the watch refused a command
  VELLIX_ERR_OLD_FIRMWARE = 0x1005,      // watch firmware older than 1.2
  VELLIX_ERR_WORKOUT_INDEX = 0x1006,     // a selected workout lies beyond the watch's directory
  VELLIX_ERR_NO_AGPS = 0x1007,           // the watch does not support AGPS data
  VELLIX_ERR_DOWNLOAD = 0x1008,          // the file download failed
  VELLIX_ERR_AGPS_FILE_OPEN = 0x1009,    // the AGPS data or packet file could not be read
  VELLIX_ERR_AGPS_PACKET_FILE = 0x1010,  // the AGPS packet file, or the firmware update's copy of the
                                         // watch's settings, could not be written
  VELLIX_ERR_AGPS_FILE_SIZE = 0x1011,    // the AGPS data file has the wrong size
  VELLIX_ERR_FIRMWARE_INDEX = 0x1012,    // the firmware index has no usable entry
  VELLIX_ERR_FIRMWARE_PACKAGE = 0x1013,  // the firmware package failed its checks
  VELLIX_ERR_DOWNLOAD_TIMEOUT = 0x1014,  // the download did not finish within the given time-out
  VELLIX_ERR_CLOCK_ACK = 0x1015,         // the watch did not acknowledge the date and time
  VELLIX_ERR_BAD_DATE = 0x1016,          // the date and time given do not form a valid date
};

enum VellixMessage : std::uint32_t {
  VELLIX_MSG_SDK_VERSION = 0x2000,       // block: the 8-bit text "SDK10044,2.0.11.260" (19 bytes)
  VELLIX_MSG_WATCH_VERSION = 0x2001,     // block: the watch's version text, 8-bit
  VELLIX_MSG_PATH = 0x2002,              // block: one path (posted for each of the ten)
  VELLIX_MSG_NO_PATHS = 0x2003,
  VELLIX_MSG_PATHS_WRITTEN = 0x2004,
  VELLIX_MSG_NO_WORKOUT = 0x2005,
  VELLIX_MSG_WORKOUTS_DONE = 0x2006,     // final message of the workout downloads
  VELLIX_MSG_WORKOUT = 0x2007,           // block: one workout without track points
  VELLIX_MSG_WORKOUT_TRACK = 0x2008,     // block: one workout with its track points
  VELLIX_MSG_SUMMARY = 0x2009,           // block: 32-bit count, then 48-byte session records
  VELLIX_MSG_VIEWS = 0x2010,             // block: the 145-byte views record
  VELLIX_MSG_VIEWS_WRITTEN = 0x2011,
  VELLIX_MSG_SETTINGS = 0x2012,          // block: the 96-byte settings record
  VELLIX_MSG_SETTINGS_WRITTEN = 0x2013,
  VELLIX_MSG_CLEARED = 0x2014,           // final message of ClearWorkout
  VELLIX_MSG_PORT_LIST = 0x2015,         // block: 32-bit count, then each name in UTF-16 and a 16-bit zero
  VELLIX_MSG_LONG_VERSION = 0x2016,      // block: the watch's long version text, 8-bit
  VELLIX_MSG_AGPS_CURRENT = 0x2017,
  VELLIX_MSG_AGPS_WRITTEN = 0x2018,      // block: 3 bytes, expiry year - 2000, month, day
  VELLIX_MSG_FIRMWARE_CURRENT = 0x2019,
  VELLIX_MSG_FIRMWARE_DONE = 0x2020,
  VELLIX_MSG_SECTOR = 0x2021,            // block: 4096 bytes of flash
  VELLIX_MSG_PROGRESS = 0x2022,          // block: 32-bit float percent
  VELLIX_MSG_TRANSFER_PROGRESS = 0x2023, // block: VellixTransferProgress
  VELLIX_MSG_CLOCK_SET = 0x2024,
};

// The plain message 3242 (wParam and lParam 0) reaches the caller when a flash command sequence is
// asked to run with no link open.
constexpr UINT VELLIX_NO_LINK_MESSAGE = 3242;

#pragma pack(push, 1)
// MSG 0x2023.
struct VellixTransferProgress {
  std::uint32_t kind;  // 1 AGPS download, 2 AGPS write, 3 firmware download, 4 firmware write, 0 other
  float percent;       // 0.0 to 100.0
};
// One waypoint of a path as SetPaths takes it and MSG 0x2002 carries it (34 bytes).
struct VellixPathPoint {
  std::uint8_t bytes[34];
};
#pragma pack(pop)
static_assert(sizeof(VellixTransferProgress) == 8);
static_assert(sizeof(VellixPathPoint) == 34);

// One path for SetPaths: its waypoints.
struct VellixPath {
  const VellixPathPoint* points;
  std::int32_t count;
};

// Sizes of the caller's records.
constexpr int VELLIX_VIEWS_SIZE = 145;      // 45 layout bytes, then 5 names of 10 UTF-16 units
constexpr int VELLIX_SETTINGS_SIZE = 96;
constexpr int VELLIX_PATH_BLOCK_SIZE = 34310;  // SetPaths_Ex: 10 records of 3431 bytes
constexpr int VELLIX_SECTOR_SIZE = 4096;

extern "C" {
// Posts MSG 0x2015 with the list of the watch's ports; opens no port.
void GetClip_COM_Port_List(HWND caller);
// Posts MSG 0x2000 with the SDK's version text.
void GetSDKVersion(HWND caller);
void GetWatch_Version(HWND caller, BOOL show);
void GetWatch_LongVer(HWND caller, BOOL show);
// mode non-zero: clear the watch's workout memory after a successful download.
void GetAllWorkout(HWND caller, std::int32_t mode, BOOL show);
void ClearWorkout(HWND caller, BOOL show);
void GetWorkoutSummary(HWND caller, BOOL show);
// The workouts with the given directory indices; a null `indices` selects none.
void GetSelectedWorkout(HWND caller, const std::uint32_t* indices, std::int32_t count, std::int32_t mode, BOOL show);
void GetPaths(HWND caller, BOOL show);
// Writes ten paths with ten names; the lists are copied before the call returns.
void SetPaths(HWND caller, const VellixPath* paths, std::int32_t pathCount, const char16_t* const* names,
              std::int32_t nameCount, BOOL show);
void AGPSDataUpdate(HWND caller, const char16_t* host, const char16_t* user, const char16_t* password,
                    const char16_t* folder, BOOL show, std::int32_t timeoutMs, std::int32_t passiveFtp);
void FirmwareUpdate(HWND caller, const char16_t* host, const char16_t* user, const char16_t* password,
                    const char16_t* folder, const char16_t* customerCode, BOOL show, std::int32_t timeoutMs,
                    std::int32_t passiveFtp);
void GetViews(HWND caller, BOOL show);
// `views`: VELLIX_VIEWS_SIZE bytes.
void SetViews(HWND caller, const std::uint8_t* views, BOOL show);
void GetSetting(HWND caller, BOOL show);
// `settings`: VELLIX_SETTINGS_SIZE bytes.
void SetSetting(HWND caller, const std::uint8_t* settings, BOOL show);
// Runs modally until the sector has been read (MSG 0x2021).
void ReadFlashSector(HWND caller, std::uint16_t sector);
// Writing sectors is not offered: the call ends after the port check.
void WriteFlashSector(HWND caller, const std::uint8_t* data, std::uint16_t sector);
// Year minus 2000, month, hour and minute count by their low 8 bits; day and second as given.
void SetDateTime(HWND caller, std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                 std::int32_t minute, std::int32_t second, BOOL show);
// As GetSelectedWorkout with one byte per index.
void GetSelectedWorkout_Ex(HWND caller, const std::uint8_t* indices, std::int32_t count, std::int32_t mode, BOOL show);
// `block`: VELLIX_PATH_BLOCK_SIZE bytes of 10 path records.
void SetPaths_Ex(HWND caller, const std::uint8_t* block, std::int32_t size, BOOL show);
}
