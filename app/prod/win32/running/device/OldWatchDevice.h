#pragma once
// One request to an older watch: find it (search the ports by driver text or take the set port),
// open a link, run the operation's commands, decode, release the link. Every operation blocks the
// caller. The decoded records and the track list live in storage shared by all requests of the process.
#include <cstdint>
#include <string>
#include <vector>

#include "app/prod/win32/running/device/GPSDeviceInfo.h"
#include "app/prod/win32/running/device/GPSProgress.h"
#include "app/prod/win32/running/device/OldWatchRecords.h"
#include "platform/win_types.h"

class CMemFile;
class GPSLogBuffer_C;
class OldWatchLink_C;

// The product line the workbench passes when it probes for an older watch.
constexpr int kOldWatchProductLine = 25;
// The second model's firmware code, which its firmware label must contain.
extern const char kOldWatchModel2FirmwareCode[];

struct OldWatchTrackEntry_S {
  int64_t startTime;
  int64_t endTime;
  int32_t trackNumber;
  double distance;
  int32_t pointCount;
  uint8_t selected;
};

class OldWatchDevice_C {
 public:
  static constexpr int kMaxTracks = 100;

  OldWatchDevice_C(int productLine, bool scan, int portNumber, GPSProgressCallback callback, void* userData);
  ~OldWatchDevice_C();
  OldWatchDevice_C(const OldWatchDevice_C&) = delete;
  OldWatchDevice_C& operator=(const OldWatchDevice_C&) = delete;

  void SetPort(bool scan, int portNumber);
  bool GetPort(int& port, int& baud, bool search);
  // The operations of the common device request that the older watches do not offer.
  int UnsupportedOperation() { return 18; }
  int GetModel();
  int ReadInfo1(OldWatchInfo_S** record);
  int ReadInfo2(OldWatchInfo_S** record);
  int ReadSettings1(OldWatchSettings_S** record);
  int ReadSettings2(OldWatchSettings_S** record);
  int WriteSettings1(const OldWatchSettings_S* record);
  int WriteSettings2(const OldWatchSettings_S* record);
  int DeleteAllTracks();
  int DownloadAllTracks(GPSLogBuffer_C* log, GPSDeviceInfo_S* info);
  int ReadTrackList(int& count, OldWatchTrackEntry_S** entries);
  int DownloadSelectedTracks(GPSLogBuffer_C* log);
  // 0 done, 1 no watch, 2 a block not accepted in time, 3 the image is not one for this kind of watch.
  int UpdateFirmware(int kind, CMemFile& image);
  OldWatchLink_C* FindWatch(int& result, bool checkIdentity);
  void ReleaseLink();
  // 0, 2 (a short read inside a track) or 13 (an empty stream).
  int ParseTracks(uint8_t zone, CMemFile& stream, GPSLogBuffer_C* log, int model);

  const GPSProgress_S& Progress() const { return m_progress; }
  int GetPortNumber() const { return m_portNumber; }

 private:
  enum class Body { kModel, kInfo, kSettingsRead, kSettingsWrite, kDelete };
  int RunCommon(Body body, int wantedModel, void* data);
  int ReadZone(uint8_t& zone);
  void FinalReport(int code);

  int m_productLine;
  bool m_scan;
  GPSProgress_S m_progress;
  OldWatchLink_C* m_link = nullptr;
  int m_portNumber;
  int m_baudRate = 115200;
};

int ParseTrackList(uint8_t zone, CMemFile& reply, int& count, OldWatchTrackEntry_S* entries, int model);
// The stream decoder of the downloaded tracks, one model's layouts.
class OldWatchTrackParser_C {
 public:
  OldWatchTrackParser_C(int model, CMemFile& stream, uint8_t zone, GPSLogBuffer_C* log);
  // 0 (every track read) or 2.
  int ParseTrackStream();
  // 0 with `read` telling whether a track was read, or 2.
  int ParseTrack(bool& read);
  int ParseLapBlock(std::vector<OldWatchLapRecord_S>& laps, size_t& filled);
  int ParsePointBlock(int64_t start);

 private:
  bool m_model2;
  CMemFile& m_stream;
  uint8_t m_zone;
  GPSLogBuffer_C* m_log;
  // Per track.
  std::vector<OldWatchLapRecord_S> m_laps;
  size_t m_lapCursor = 0;
  uint32_t m_points = 0;
  uint32_t m_total = 0;
};
int ParseTrackStream(int model, CMemFile& stream, uint8_t zone, GPSLogBuffer_C* log);

int CountOldWatchPorts(std::vector<UINT>& ports);
bool ProbeOldWatchPort(int productLine, int portNumber);
int EnumWatchPorts(std::vector<UINT>& ports, std::vector<std::u16string>& descriptions);
