/*
 * Builds a flash image of the watch in memory, which Install then copies into a simulator.
 * TrackStream and the point types turn values into record bytes; WatchFixture places these in
 * sectors, lists the sectors in the directory and clears their bits in the sector map. AddSession
 * picks free sectors and leaves the layout to AddSessionAt, which callers can also use directly
 * for unusual sector orders. The settings methods write straight into the image, so Seal has to
 * come after the changes it covers, and Install after everything.
 */
#include "tests/sim/WatchFixtures.h"

#include <algorithm>
#include <stdexcept>

#include "tests/sim/WatchSimulator.h"

namespace vzsim {
namespace {

constexpr int kRecordSize = 48;
constexpr int kLapOffset = 64;
constexpr int kStampOffset = 1648;
constexpr int kBitmapOffset = 224;

// Appends the low size bytes of value, lowest first. Callers cast signed values to unsigned of the
// same width, so -2 in two bytes becomes FE FF.
void PutLe(Bytes& out, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// The order is the code table: a letter's position plus 0xA0 is its code, so è at position 4
// becomes 0xA4. Inserting a letter shifts the codes of those after it.
const std::u16string kLetters = u"àáâäèéêëìíîïòóôöùúûüçñ";

}  // namespace

Bytes WatchTextBytes(const std::u16string& text) {
  Bytes out;
  for (char16_t c : text) {
    const size_t at = kLetters.find(c);
    out.push_back(c < 128 ? uint8_t(c) : at != std::u16string::npos ? uint8_t(0xA0 + at) : uint8_t('|'));
  }
  return out;
}

Bytes FixtureWaypoint::SlotBytes() const {
  Bytes out;
  PutLe(out, first, 4);
  PutLe(out, second, 4);
  out.insert(out.end(), six, six + 6);
  Bytes name = WatchTextBytes(this->name);
  // Cuts a longer name to 10 codes and pads a shorter one with zeros, which keeps the slot at 4 +
  // 4 + 6 + 10 = 24 bytes.
  name.resize(10, 0);
  out.insert(out.end(), name.begin(), name.end());
  return out;
}

Bytes FixtureWaypoint::CallerBytes() const {
  Bytes out;
  PutLe(out, first, 4);
  PutLe(out, second, 4);
  out.insert(out.end(), six, six + 6);
  // The caller's form holds the name as 16-bit characters without the watch's text code, so
  // letters outside the table survive here but not in SlotBytes.
  for (size_t i = 0; i < 10; ++i) PutLe(out, i < name.size() ? name[i] : 0, 2);
  return out;
}

Bytes WatchTime::StampBytes() const { return {second, minute, hour, day, month, yy}; }
Bytes WatchTime::PointBytes() const { return {yy, month, day, hour, minute, second}; }

Bytes FixturePoint::ToBytes() const {
  Bytes out{kind, flags};
  const Bytes t = time.PointBytes();
  out.insert(out.end(), t.begin(), t.end());
  PutLe(out, uint32_t(longitude), 4);
  PutLe(out, uint32_t(latitude), 4);
  PutLe(out, uint16_t(altitude), 2);
  PutLe(out, valueA, 2);
  PutLe(out, valueB, 2);
  PutLe(out, valueC, 2);
  out.push_back(heartRate);
  return out;
}

TrackStream& TrackStream::Full(const FixturePoint& point) { return Raw(point.ToBytes()); }

TrackStream& TrackStream::Delta(uint8_t flags, uint8_t minute, uint8_t second, int32_t dLongitude,
                                int32_t dLatitude, int16_t dAltitude, uint16_t a, uint16_t b, uint16_t c,
                                uint8_t heartRate, uint8_t high) {
  // The low four bits carry the record type and the high four whatever the test passes: high 2
  // gives 0x21.
  Bytes out{uint8_t(high << 4 | 0x01), flags, minute, second};
  PutLe(out, uint32_t(dLongitude), 4);
  PutLe(out, uint32_t(dLatitude), 4);
  PutLe(out, uint16_t(dAltitude), 2);
  PutLe(out, a, 2);
  PutLe(out, b, 2);
  PutLe(out, c, 2);
  out.push_back(heartRate);
  return Raw(out);
}

TrackStream& TrackStream::Time(uint8_t minute, uint8_t second, uint8_t high) {
  return Raw({uint8_t(high << 4 | 0x02), minute, second});
}

TrackStream& TrackStream::Timed(const WatchTime& time, uint8_t heartRate, uint8_t high) {
  Bytes out{uint8_t(high << 4 | 0x03)};
  const Bytes t = time.PointBytes();
  out.insert(out.end(), t.begin(), t.end());
  out.push_back(heartRate);
  return Raw(out);
}

TrackStream& TrackStream::EndMark(uint8_t type) { return Raw({type}); }

TrackStream& TrackStream::Raw(const Bytes& bytes) {
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  return *this;
}

// Erased flash reads 0xFF, which also means an empty session list and a map with all sectors free
// until sector 0 is marked.
WatchFixture::WatchFixture() : m_flash(size_t(kSectorSize) * 256, 0xFF) { MarkUsed(0); }

std::vector<uint8_t> WatchFixture::AddSession(const SessionSpec& spec) {
  // One sector for the record, plus those for the points; setting pointSectors to fewer than the
  // stream needs cuts the stream.
  const int count = 1 + (spec.pointSectors >= 0 ? spec.pointSectors : SectorsFor(spec.stream));
  if (m_nextFree + count > 255) throw std::length_error("no free sectors left");  // 0xFF closes a run
  std::vector<uint8_t> sectors;
  // Only this method advances m_nextFree. Sectors handed to AddSessionAt are not reserved, so a
  // test that mixes both has to choose ones that do not collide.
  for (int i = 0; i < count; ++i) sectors.push_back(uint8_t(m_nextFree++));
  AddSessionAt(spec, sectors);
  return sectors;
}

void WatchFixture::AddSessionAt(const SessionSpec& spec, const std::vector<uint8_t>& sectors) {
  // at() throws on an empty sector list before anything is written.
  uint8_t* first = m_flash.data() + size_t(sectors.at(0)) * kSectorSize;
  const Bytes record = RecordBytes(spec);
  std::copy(record.begin(), record.end(), first);
  for (size_t j = 0; j < spec.laps.size(); ++j) {
    const size_t offset = kLapOffset + 16 * j;
    // Laps start at 64, so 99 of them end exactly at the stamps at 1648. A further lap would be
    // overwritten there, as the stamps are copied afterwards. A lap shorter than 16 bytes makes
    // at() throw.
    for (size_t k = 0; k < 16 && offset + k < kSectorSize; ++k) first[offset + k] = spec.laps[j].at(k);
  }
  const Bytes stamps[2] = {spec.firstStamp.StampBytes(), spec.secondStamp.StampBytes()};
  for (int s = 0; s < 2; ++s) std::copy(stamps[s].begin(), stamps[s].end(), first + kStampOffset + 6 * s);
  for (size_t i = 0; i < spec.stream.size(); ++i) {
    // Index 0 is the record's sector, so stream byte 4096 lands at offset 0 of sectors[2].
    const size_t index = 1 + i / kSectorSize;
    if (index >= sectors.size()) break;  // a stream longer than its sectors is cut
    m_flash[size_t(sectors[index]) * kSectorSize + i % kSectorSize] = spec.stream[i];
  }
  List(sectors);
}

void WatchFixture::SetListBytes(const Bytes& list) {
  // m_list keeps the bytes without the 0xFF filling, so that List can append right behind the last
  // entry.
  m_list = list;
  uint8_t* area = m_flash.data() + kListOffset;
  std::fill(area, area + kListSize, 0xFF);
  std::copy(list.begin(), list.begin() + std::min<size_t>(list.size(), kListSize), area);
}

void WatchFixture::List(const std::vector<uint8_t>& sectors) {
  Bytes list = m_list;
  // A session is its sector numbers closed by 0xFF: sectors 1, 2 and 3 add 01 02 03 FF.
  list.insert(list.end(), sectors.begin(), sectors.end());
  list.push_back(0xFF);
  SetListBytes(list);
  for (uint8_t s : sectors) MarkUsed(s);
}

// A cleared bit means used: sector 10 clears bit 2 of byte 225.
void WatchFixture::MarkUsed(uint8_t sector) { m_flash[kBitmapOffset + sector / 8] &= uint8_t(~(1u << (sector % 8))); }

// Replaces bytes outright, so bits may also go from 0 to 1, unlike in a write command to the
// simulator. The range has to lie within the image.
void WatchFixture::Put(uint32_t address, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), m_flash.begin() + address);
}

void WatchFixture::SetViewLayout(const Bytes& layout) { Put(27, layout); }

void WatchFixture::SetViewName(int index, const Bytes& codes) {
  Bytes padded = codes;
  padded.resize(10, 0);
  Put(2304 + 10 * index, padded);
}

void WatchFixture::SetLongVersion(const std::string& text) {
  Bytes padded(text.begin(), text.end());
  padded.resize(16, 0);
  Put(96, padded);
}

void WatchFixture::SetSectorMap(const Bytes& map) { Put(kBitmapOffset, map); }

// Stores the byte sum and its complement, for example 30 CF. The default range stops just before
// the sector map at 224, so sessions added later leave the check bytes valid; a new view layout or
// long version needs another Seal.
void WatchFixture::Seal(int covered) {
  uint8_t sum = 0;
  for (int i = 2; i < covered; ++i) sum = uint8_t(sum + m_flash[i]);
  m_flash[0] = sum;
  m_flash[1] = uint8_t(255 - sum);
}

void WatchFixture::SetBlockFF010(const Bytes& bytes) { Put(0xFF010, bytes); }

// 170 slots fill 4080 bytes of a sector and the last 16 stay unused, so slot 170 starts at 4080 +
// 16 = 4096.
uint32_t WatchFixture::SlotOffset(uint32_t slot) { return 24 * slot + 16 * (slot / 170); }

void WatchFixture::SetPath(int p, const std::u16string& name, const std::vector<FixtureWaypoint>& points,
                           int nameLength, int countByte) {
  // A countByte of 0 or more replaces the true count, which lets a test announce a number that
  // differs from the points stored.
  m_flash[1280 + p] = uint8_t(countByte >= 0 ? countByte : int(points.size()));
  Bytes codes = WatchTextBytes(name);
  codes.resize(size_t(nameLength), 0);
  Put(1536 + uint32_t(p * nameLength), codes);
  // Each path owns 99 slots; a hundredth point would land in the first slot of the next path.
  for (size_t k = 0; k < points.size() && k < 99; ++k)
    Put(0xF9000 + SlotOffset(uint32_t(99 * p + k)), points[k].SlotBytes());
}

void WatchFixture::Install(WatchSimulator& watch) const { watch.WriteFlash(0, m_flash); }

Bytes WatchFixture::RecordBytes(const SessionSpec& spec) {
  Bytes record;
  PutLe(record, spec.pointCount, 2);
  record.push_back(uint8_t(spec.laps.size()));
  const Bytes start = spec.start.StampBytes();
  // The header part is 2 + 1 + 6 = 9 bytes, so the values begin at byte 9.
  record.insert(record.end(), start.begin(), start.end());
  if (!spec.values.empty()) record.insert(record.end(), spec.values.begin(), spec.values.end());
  record.resize(std::min<size_t>(record.size(), kRecordSize));
  // The seed counts from the first byte still missing. With no values and seed 1, byte 9 is 1 and
  // byte 47 is 39.
  for (int i = 0; record.size() < kRecordSize; ++i) record.push_back(uint8_t(spec.valueSeed + i));
  return record;
}

// Rounds up: 0 bytes need no sector, 4096 need one and 4097 need two.
int SectorsFor(const Bytes& stream) { return int((stream.size() + WatchFixture::kSectorSize - 1) / WatchFixture::kSectorSize); }

std::vector<FixturePoint> FullPointList(const FixturePoint& first, int count) {
  std::vector<FixturePoint> points;
  const int start = first.time.hour * 3600 + first.time.minute * 60 + first.time.second;
  for (int i = 0; i < count; ++i) {
    FixturePoint p = first;
    const int t = start + i;  // stays within the day for the counts the tests use
    p.time.hour = uint8_t(t / 3600);
    p.time.minute = uint8_t(t / 60 % 60);
    p.time.second = uint8_t(t % 60);
    // The steps differ from field to field, so a decoder that swaps fields or skips a point gives
    // a visibly different list.
    p.longitude = first.longitude + 37 * i;
    p.latitude = first.latitude - 11 * i;
    p.altitude = int16_t(first.altitude + i % 50);
    p.valueA = uint16_t(i);
    p.valueB = uint16_t(2 * i);
    p.valueC = uint16_t(3 * i);
    p.heartRate = uint8_t(60 + i % 100);
    points.push_back(p);
  }
  return points;
}

TrackStream FullPoints(const FixturePoint& first, int count) {
  TrackStream stream;
  for (const FixturePoint& p : FullPointList(first, count)) stream.Full(p);
  return stream;
}

}  // namespace vzsim
