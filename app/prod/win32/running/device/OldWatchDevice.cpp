/*
 * Carries out single requests to an older watch: find its port, open a link, transfer one thing,
 * close the link and decode the bytes. Decoded information, settings and the track list go into a
 * store shared by the process, and callers get pointers into it, so a later read of the same kind
 * overwrites what they point to. The selected tracks can be downloaded only after the track list
 * has been read and entries in it have been marked. Downloaded tracks arrive as one stream, which
 * a parser splits into headers, laps and points and adds to a log.
 */
#include "app/prod/win32/running/device/OldWatchDevice.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/prod/win32/running/device/OldWatchLink.h"
#include "app/prod/win32/running/device/SerialPort.h"
#include "app/prod/win32/running/formats/GPSLogBuffer.h"
#include "base/utDM/MemFile.h"

const char kOldWatchModel2FirmwareCode[] = "QLN200";

namespace {

// Driver texts of the ports that may carry an older watch, in search order.
constexpr const char16_t* kDriverTexts[] = {u"Prolific", u"Panasonic USB", u"STMicroelectronics",
                                            u"STM Virtual COM"};

// The results of the last operations, shared by every request of the process.
struct SharedStore {
  // The decoded records are kept per model, so reading one model leaves the other's record alone.
  // The raw bytes are shared by both.
  OldWatchInfo_S info1{}, info2{};
  uint8_t rawInfo[512]{};
  OldWatchSettings_S settings1{}, settings2{};
  uint8_t rawSettings[512]{};
  OldWatchTrackEntry_S tracks[OldWatchDevice_C::kMaxTracks]{};
  int trackCount = 0;
  // The zone that was used for the times of the stored list; DownloadSelectedTracks uses it again
  // for the same tracks.
  uint8_t zone = 0;
};

// Created at the first use and kept until the process ends, so pointers into it stay valid. No
// lock guards it here, so requests must not run at the same time.
SharedStore& Store() {
  static SharedStore store;
  return store;
}

}  // namespace

OldWatchDevice_C::OldWatchDevice_C(int productLine, bool scan, int portNumber, GPSProgressCallback callback,
                                   void* userData)
    : m_productLine(productLine), m_scan(scan), m_portNumber(portNumber) {
  m_progress.Init(callback, userData, 0, 100);
}

OldWatchDevice_C::~OldWatchDevice_C() { ReleaseLink(); }

void OldWatchDevice_C::SetPort(bool scan, int portNumber) {
  m_scan = scan;
  m_portNumber = portNumber;
}

// The link is closed before it is deleted and the pointer cleared, so the call may be repeated.
void OldWatchDevice_C::ReleaseLink() {
  if (!m_link) return;
  m_link->Close();
  delete m_link;
  m_link = nullptr;
}

// Gives the opened link, which still belongs to this object and is ended with ReleaseLink, or null
// with the reason in result: 1 when no watch was found, 14 when a scan ended on that code. With a
// fixed port each failure to open becomes 1.
OldWatchLink_C* OldWatchDevice_C::FindWatch(int& result, bool checkIdentity) {
  ReleaseLink();
  m_progress.position = 1;
  m_progress.Report(105, m_portNumber);
  result = 0;
  // The links report to this silent record, because the search itself moves the visible position
  // from 1 to 10.
  GPSProgress_S quiet;
  quiet.Init(nullptr, nullptr, 0, 100);
  if (m_scan) {
    std::vector<UINT> ports;
    for (const char16_t* text : kDriverTexts) FindPortsByDescription(text, ports);
    const int n = int(ports.size());
    // Never a negative step, however many ports are listed.
    const int step = n > 0 ? std::max(0, 10 / n - 1) : 0;
    for (int i = 0; i < n && !m_link; ++i) {
      const int port = int(ports[size_t(i)]);
      // Three ports give a step of 10 / 3 - 1 = 2 and the positions 2, 4 and 6. From six ports on
      // the step is 0 and the position stands still.
      m_progress.position = (i + 1) * step;
      // A false answer from the callback ends the scan with result 1. The answers to the reports
      // outside this loop are not looked at.
      if (!m_progress.Report(105, port)) break;
      if (port <= 0) continue;
      // A link that fails to open is destroyed at the end of the round; only a successful one is
      // handed over to the object.
      auto link = std::make_unique<OldWatchLink_C>(m_productLine, port, m_baudRate, false);
      const int code = link->Open(quiet, checkIdentity);
      if (code == 0) {
        m_link = link.release();
        // Remembered so that GetPort can report the port after the link has been released.
        m_portNumber = port;
        break;
      }
      // This code ends the scan instead of moving on to the next port, and reaches the caller
      // unchanged.
      if (code == 14) {
        result = 14;
        break;
      }
    }
    if (!m_link && result == 0) result = 1;
  } else if (m_portNumber < 1 || m_portNumber > 254) {
    result = 1;
  } else {
    m_progress.position = 5;
    m_progress.Report(105, m_portNumber);
    auto link = std::make_unique<OldWatchLink_C>(m_productLine, m_portNumber, m_baudRate, false);
    if (link->Open(quiet, checkIdentity) == 0) m_link = link.release();
    else result = 1;
  }
  m_progress.position = 10;
  m_progress.Report(105, m_portNumber);
  return m_link;
}

// Searches only when scanning is switched on and the caller asks for it; otherwise it returns the
// configured values with true and touches no port. After a failed search, port still holds the
// earlier number.
bool OldWatchDevice_C::GetPort(int& port, int& baud, bool search) {
  bool found = true;
  if (m_scan && search) {
    int result = 0;
    found = FindWatch(result, true) != nullptr;
    ReleaseLink();
  }
  port = m_portNumber;
  baud = m_baudRate;
  return found;
}

void OldWatchDevice_C::FinalReport(int code) {
  // Skipped when the operation has already brought the position to 100, so the end is not reported
  // twice.
  if (m_progress.position != 100) {
    m_progress.position = 100;
    m_progress.Report(code);
  }
}

// The common frame of the requests. What data points to depends on body: an int for the model, a
// record pointer to fill for the two reads, a record for the write, nothing for the delete. A
// wantedModel of 0 accepts each model. If no watch is found or the model differs, data is not
// written, so callers should give it a start value.
int OldWatchDevice_C::RunCommon(Body body, int wantedModel, void* data) {
  m_progress.SetDone();
  int result = 0;
  if (!FindWatch(result, true)) return result;
  const bool wide = body == Body::kModel || body == Body::kDelete;
  m_progress.SetRange(10, wide ? 100 : 90);
  SharedStore& store = Store();
  const int model = m_link->GetModel();
  if (wantedModel != 0 && model != wantedModel) {
    result = 14;
  } else {
    switch (body) {
      case Body::kModel:
        *static_cast<int*>(data) = model;
        break;
      case Body::kInfo: {
        CMemFile file(1024);
        auto** out = static_cast<OldWatchInfo_S**>(data);
        *out = nullptr;
        result = m_link->ReadInfoRecord(file);
        if (result == 0) {
          // Cleared first, so that a shorter record does not keep the end of an earlier one.
          std::memset(store.rawInfo, 0, sizeof store.rawInfo);
          // Filling the file has left its position at the end; without going back, nothing would
          // be read.
          file.SeekToBegin();
          file.Read(store.rawInfo, sizeof store.rawInfo);
          OldWatchInfo_S& record = model == 2 ? store.info2 : store.info1;
          if (model == 2) DecodeInfo2(store.rawInfo, &record);
          else DecodeInfo1(store.rawInfo, &record);
          *out = &record;
        }
        break;
      }
      case Body::kSettingsRead: {
        CMemFile file(1024);
        auto** out = static_cast<OldWatchSettings_S**>(data);
        *out = nullptr;
        result = m_link->ReadSettingsRecord(file);
        if (result == 0) {
          std::memset(store.rawSettings, 0, sizeof store.rawSettings);
          file.SeekToBegin();
          file.Read(store.rawSettings, sizeof store.rawSettings);
          OldWatchSettings_S& record = model == 2 ? store.settings2 : store.settings1;
          if (model == 2) DecodeSettings2(store.rawSettings, &record);
          else DecodeSettings1(store.rawSettings, &record);
          *out = &record;
        }
        break;
      }
      case Body::kSettingsWrite: {
        const auto* record = static_cast<const OldWatchSettings_S*>(data);
        const int size = model == 2 ? kOldWatchSettingsBytes2 : kOldWatchSettingsBytes1;
        // The encoder works on the bytes left from the last settings read or write, not on a
        // cleared buffer, so whatever it does not set keeps its earlier value.
        if (model == 2) EncodeSettings2(*record, store.rawSettings);
        else EncodeSettings1(*record, store.rawSettings);
        CMemFile file(1024);
        // Only the length that belongs to the model is sent, not the whole 512 bytes of the
        // buffer.
        file.Write(store.rawSettings, size_t(size));
        result = m_link->WriteSettingsRecord(file);
        break;
      }
      case Body::kDelete:
        result = m_link->DeleteAllTracks(m_progress);
        break;
    }
  }
  // The port is free again before the last report, so the callback can already start something
  // that needs it.
  ReleaseLink();
  FinalReport(body == Body::kDelete ? 108 : 106);
  return result;
}

// Gives 0 when no watch was found, since the variable is then left as it was set here.
int OldWatchDevice_C::GetModel() {
  int model = 0;
  RunCommon(Body::kModel, 0, &model);
  return model;
}

int OldWatchDevice_C::ReadInfo1(OldWatchInfo_S** record) { return RunCommon(Body::kInfo, 1, record); }
int OldWatchDevice_C::ReadInfo2(OldWatchInfo_S** record) { return RunCommon(Body::kInfo, 2, record); }
int OldWatchDevice_C::ReadSettings1(OldWatchSettings_S** record) { return RunCommon(Body::kSettingsRead, 1, record); }
int OldWatchDevice_C::ReadSettings2(OldWatchSettings_S** record) { return RunCommon(Body::kSettingsRead, 2, record); }
// The cast only lets the record travel through the untyped parameter; RunCommon turns it back into
// a pointer to const and does not change it.
int OldWatchDevice_C::WriteSettings1(const OldWatchSettings_S* record) {
  return RunCommon(Body::kSettingsWrite, 1, const_cast<OldWatchSettings_S*>(record));
}
int OldWatchDevice_C::WriteSettings2(const OldWatchSettings_S* record) {
  return RunCommon(Body::kSettingsWrite, 2, const_cast<OldWatchSettings_S*>(record));
}
int OldWatchDevice_C::DeleteAllTracks() { return RunCommon(Body::kDelete, 0, nullptr); }

// Needs an open link. The zone is one byte of the settings record at a place that depends on the
// model, so the whole record is fetched for it.
int OldWatchDevice_C::ReadZone(uint8_t& zone) {
  CMemFile settings(1024);
  const int result = m_link->ReadSettingsRecord(settings);
  if (result != 0) return result;
  const int offset = m_link->GetModel() == 2 ? kOldWatchZoneOffset2 : kOldWatchZoneOffset1;
  zone = settings.GetData()[offset];
  return 0;
}

int OldWatchDevice_C::ReadTrackList(int& count, OldWatchTrackEntry_S** entries) {
  SharedStore& store = Store();
  // Emptied before the search, so that after a failure no old selection remains and
  // DownloadSelectedTracks answers 13.
  store.trackCount = 0;
  store.zone = 0;
  std::memset(store.tracks, 0, sizeof store.tracks);
  m_progress.SetDone();
  int result = 0;
  if (!FindWatch(result, true)) return result;
  m_progress.SetRange(10, 90);
  const int model = m_link->GetModel();
  // Comes before the list, because the start times of the records are computed with the zone.
  result = ReadZone(store.zone);
  if (result == 0) {
    CMemFile reply(1024);
    int listed = 0;
    result = m_link->ReadTrackList(reply, listed);
    if (result == 0) {
      reply.SeekToBegin();
      // An empty reply means a watch without tracks and gives 13, the same code ParseTrackList
      // uses when it finds no record.
      result = reply.GetLength() == 0 ? 13 : ParseTrackList(store.zone, reply, store.trackCount, store.tracks, model);
    }
  }
  count = store.trackCount;
  *entries = store.tracks;
  ReleaseLink();
  FinalReport(106);
  return result;
}

// Works from the stored list, in which the caller has set selected to 1 for the wanted entries.
// Without a list or a selection it returns 13 before any port is opened.
int OldWatchDevice_C::DownloadSelectedTracks(GPSLogBuffer_C* log) {
  SharedStore& store = Store();
  if (store.trackCount == 0) return 13;
  std::vector<uint32_t> numbers;
  // Negative numbers are passed over, as they would become huge values in the unsigned list for
  // the link.
  for (int i = 0; i < store.trackCount; ++i)
    if (store.tracks[i].selected == 1 && store.tracks[i].trackNumber >= 0)
      numbers.push_back(uint32_t(store.tracks[i].trackNumber));
  if (numbers.empty()) return 13;
  m_progress.SetDone();
  int result = 0;
  if (!FindWatch(result, true)) return result;
  m_progress.SetRange(10, 90);
  const int model = m_link->GetModel();
  CMemFile stream(1024);
  result = m_link->DownloadTracks(numbers, stream, m_progress);
  // The tracks are now completely in memory, so the port is given back before the parsing.
  ReleaseLink();
  if (result == 0) {
    m_progress.SetRange(90, 100);
    stream.SeekToBegin();
    result = ParseTracks(store.zone, stream, log, model);
  }
  FinalReport(106);
  return result;
}

// Reads the zone itself and does not use the stored list, so it needs no earlier ReadTrackList and
// leaves an existing list unchanged. The info record, if given, is only reset, also when the
// download fails.
int OldWatchDevice_C::DownloadAllTracks(GPSLogBuffer_C* log, GPSDeviceInfo_S* info) {
  m_progress.SetDone();
  int result = 0;
  if (!FindWatch(result, true)) return result;
  m_progress.SetRange(10, 90);
  const int model = m_link->GetModel();
  uint8_t zone = 0;
  CMemFile stream(1024);
  result = ReadZone(zone);
  if (result == 0) {
    result = m_link->DownloadAllTracks(stream, m_progress);
    if (info) info->Reset();
  }
  ReleaseLink();
  if (result == 0) {
    m_progress.SetRange(90, 100);
    stream.SeekToBegin();
    result = ParseTracks(zone, stream, log, model);
  }
  FinalReport(106);
  return result;
}

int OldWatchDevice_C::UpdateFirmware(int kind, CMemFile& image) {
  m_progress.SetDone();
  // The image is checked whole before any port is touched: its size, its kind and its label.
  if (image.GetLength() != 512032 || (kind != 1 && kind != 2)) return 3;
  // One byte more than the label, so the copied text always ends with a zero.
  char label[33] = {};
  std::memcpy(label, image.GetData() + 512000, 32);  // searched within its 32 bytes, zero or not
  const char* wanted = kind == 1 ? kOldWatchModel1Code : kOldWatchModel2FirmwareCode;
  if (std::string(label, strnlen(label, 32)).find(wanted) == std::string::npos) return 3;
  int result = 0;
  // The one search made without the identity check. The model found is not compared with kind, so
  // the caller must know which image the connected watch needs.
  if (!FindWatch(result, false)) return result;
  m_progress.SetRange(10, 90);
  result = m_link->UploadFirmware(image, m_progress);
  ReleaseLink();
  FinalReport(101);
  return result;
}

int OldWatchDevice_C::ParseTracks(uint8_t zone, CMemFile& stream, GPSLogBuffer_C* log, int model) {
  return ParseTrackStream(model, stream, zone, log);
}

// Converts the raw list into entries. Reading stops at the first incomplete record, which is
// dropped while the earlier ones are kept.
int ParseTrackList(uint8_t zone, CMemFile& reply, int& count, OldWatchTrackEntry_S* entries, int model) {
  const size_t size = model == 2 ? kOldWatchListBytes2 : kOldWatchListBytes1;
  // The size for model 1 serves both models, so it must not become smaller than the one for model
  // 2.
  uint8_t raw[kOldWatchListBytes1];
  count = 0;
  // The list keeps the first 100 records; later ones have no place.
  while (count < OldWatchDevice_C::kMaxTracks && reply.Read(raw, size) == size) {
    OldWatchListRecord_S r;
    if (model == 2) DecodeListRecord2(raw, &r);
    else DecodeListRecord1(raw, &r);
    OldWatchTrackEntry_S& e = entries[count++];
    e.startTime = ListRecordTime(zone, r);
    // The duration is counted in tenths and the times in whole units: 6005 adds 600.
    e.endTime = e.startTime + r.duration / 10;
    // This number is later sent to the watch to ask for the track, so it must be the watch's own
    // index and not the position in the list.
    e.trackNumber = int32_t(r.firstIndex);
    e.distance = r.distance / 1000.0;
    e.pointCount = int32_t(r.pointCount);
    e.selected = 0;
  }
  return count == 0 ? 13 : 0;
}

OldWatchTrackParser_C::OldWatchTrackParser_C(int model, CMemFile& stream, uint8_t zone, GPSLogBuffer_C* log)
    : m_model2(model == 2), m_stream(stream), m_zone(zone), m_log(log) {}

// Reads track after track until the stream ends exactly between two of them. On an error the
// points already added stay in the log.
int OldWatchTrackParser_C::ParseTrackStream() {
  if (m_stream.GetLength() == 0) return 13;
  for (;;) {
    bool read = false;
    const int result = ParseTrack(read);
    if (result != 0) return result;
    if (!read) return 0;
  }
}

namespace {

// A block header: how many records follow, or -1 for a short read or an order that names none.
long long BlockRecords(CMemFile& stream, bool model2) {
  // Block headers have the same layout as list records; only the first and last index are used
  // here. As with the list, the model 1 size must cover both models.
  uint8_t raw[kOldWatchListBytes1];
  const size_t size = model2 ? kOldWatchListBytes2 : kOldWatchListBytes1;
  if (stream.Read(raw, size) != size) return -1;
  OldWatchListRecord_S block;
  if (model2) DecodeListRecord2(raw, &block);
  else DecodeListRecord1(raw, &block);
  if (block.lastIndex < block.firstIndex) return -1;
  // Both ends count: first 5 and last 9 give 5 records. The wider type keeps the sum from
  // wrapping.
  return (long long)block.lastIndex - block.firstIndex + 1;
}

}  // namespace

// Reads one block and stores its laps from position filled on, moving filled forward. The array
// must already have its final size, because it is not extended here.
int OldWatchTrackParser_C::ParseLapBlock(std::vector<OldWatchLapRecord_S>& laps, size_t& filled) {
  const long long records = BlockRecords(m_stream, m_model2);
  // A block whose last index lies before its first, or that brings more laps than the header
  // announced, has no place in the lap array: the stream is refused.
  if (records < 0 || filled + size_t(records) > laps.size()) return 2;
  const size_t size = m_model2 ? kOldWatchLapBytes2 : kOldWatchLapBytes1;
  uint8_t raw[kOldWatchLapBytes2];
  for (long long i = 0; i < records; ++i) {
    if (m_stream.Read(raw, size) != size) return 2;
    if (m_model2) DecodeLapRecord2(raw, &laps[filled++]);
    else DecodeLapRecord1(raw, &laps[filled++]);
  }
  return 0;
}

// Reads one block and turns each point into a log record. The lap position, the point count and
// the running time are kept in the object, so a track may be spread over several blocks.
int OldWatchTrackParser_C::ParsePointBlock(int64_t start) {
  const long long records = BlockRecords(m_stream, m_model2);
  if (records < 0) return 2;
  const size_t size = m_model2 ? kOldWatchPointBytes2 : kOldWatchPointBytes1;
  uint8_t raw[kOldWatchPointBytes2];
  for (long long i = 0; i < records; ++i) {
    if (m_stream.Read(raw, size) != size) return 2;
    OldWatchPointRecord_S p;
    if (m_model2) DecodePointRecord2(raw, &p);
    else DecodePointRecord1(raw, &p);
    GPSLogRecord_S record;
    // Compared before the point is counted, so the boundary index starts at 0: a value of 120
    // marks the 121st point. Only the next lap is looked at, so the boundaries must rise.
    if (m_lapCursor < m_laps.size() && m_points == m_laps[m_lapCursor].boundaryIndex) {
      record.lapStart = 1;
      ++m_lapCursor;
    }
    ++m_points;
    if (m_points == 1) record.trackStart = 1;
    // The steps are summed in tenths and only the sum is divided. Two steps of 15 give 1 and then
    // 3; dividing each step would give 1 and 2.
    m_total += p.timeStep;
    record.time = start + m_total / 10;
    // The coordinates are stored in millionths: 52123456 becomes 52.123456.
    record.latitude = p.latitude / 1000000.0;
    record.longitude = p.longitude / 1000000.0;
    record.altitude = float(p.altitude);
    record.speed = float(p.speed / 100);
    record.heartRate = float(p.heartRate);
    record.cadence = float(p.cadence);
    record.temperature = float(p.temperature);
    // Without a log the stream is still read and checked in full.
    if (m_log) m_log->Add(record);
  }
  return 0;
}

// Reads one track: the header, its lap blocks, then its point blocks. A result of 0 with read
// still false means the end of the stream, not an empty track.
int OldWatchTrackParser_C::ParseTrack(bool& read) {
  read = false;
  const size_t size = m_model2 ? kOldWatchHeaderBytes2 : kOldWatchHeaderBytes1;
  uint8_t raw[kOldWatchHeaderBytes2];
  const size_t got = m_stream.Read(raw, size);
  // No byte at all is the regular end; a part of a header means a cut stream and gives 2.
  if (got == 0) return 0;
  if (got != size) return 2;
  OldWatchTrackHeader_S header;
  if (m_model2) DecodeTrackHeader2(raw, &header);
  else DecodeTrackHeader1(raw, &header);
  // Sized from the header before any lap is read, because ParseLapBlock checks each block against
  // this size.
  m_laps.assign(header.lapCount, OldWatchLapRecord_S{});
  size_t filled = 0;
  while (filled < m_laps.size()) {
    const size_t before = filled;
    if (ParseLapBlock(m_laps, filled) != 0) return 2;
    if (filled == before && m_stream.GetPosition() >= m_stream.GetLength()) return 2;
  }
  const int64_t start = TrackHeaderTime(m_zone, header);
  // These fields still hold the values of the previous track and must start again from zero.
  m_total = 0;
  m_lapCursor = 0;
  m_points = 0;
  // The log may already hold earlier tracks. With 40 records in it, this track's first record will
  // be number 40, and the summary value is attached to that one.
  const int first = m_log ? m_log->GetCount() : 0;
  // Blocks are taken whole until the announced number is reached, so a last block with more points
  // adds them all.
  while (m_points < header.pointCount) {
    const uint32_t before = m_points;
    if (ParsePointBlock(start) != 0) return 2;
    if (m_points == before && m_stream.GetPosition() >= m_stream.GetLength()) return 2;
  }
  if (m_log && m_log->GetCount() > first) m_log->GetAt(first).trackValue = float(header.summary / 1000.0);
  m_laps.clear();
  read = true;
  return 0;
}

int ParseTrackStream(int model, CMemFile& stream, uint8_t zone, GPSLogBuffer_C* log) {
  OldWatchTrackParser_C parser(model, stream, zone, log);
  return parser.ParseTrackStream();
}

// Adds the ports found for each driver text to the caller's list and sums up what the searches
// return.
int CountOldWatchPorts(std::vector<UINT>& ports) {
  int count = 0;
  for (const char16_t* text : kDriverTexts) count += FindPortsByDescription(text, ports);
  return count;
}

// Tests one port with a temporary link that ends with the function, so nothing stays open for a
// later request. It uses the fixed rate 115200 and the identity check, and reports no progress.
bool ProbeOldWatchPort(int productLine, int portNumber) {
  GPSProgress_S quiet;
  quiet.Init(nullptr, nullptr, 0, 100);
  OldWatchLink_C link(productLine, portNumber, 115200, false);
  return link.Open(quiet, true) == 0;
}

int EnumWatchPorts(std::vector<UINT>& ports, std::vector<std::u16string>& descriptions) {
  return EnumPortsBySetupApi(ports, descriptions);
}
