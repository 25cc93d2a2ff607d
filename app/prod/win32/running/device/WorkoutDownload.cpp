/*
 * Turns the byte blocks of the watch into session records and GPX files. A summary block gives the
 * records and the indexes of the new ones; a session block is walked front to back with a running
 * offset, through stamps, session record, laps and points, and its points pass through a log
 * buffer into the GPX writer. Each count is compared with the bytes left before the data behind it
 * is touched, so the checks must stay ahead of the copies.
 */
#include "app/prod/win32/running/device/WorkoutDownload.h"

#include <cstring>
#include <ctime>
#include <filesystem>

#include "app/prod/win32/running/formats/GPSLogBuffer.h"
#include "app/prod/win32/running/formats/GpxWriter.h"
#include "base/utFormat.h"
#include "base/utLittleEndian.h"
#include "base/utUnicode.h"

namespace {

constexpr std::size_t kStamps = 12;
constexpr std::size_t kSession = 48;
constexpr std::size_t kLap = 16;
constexpr std::size_t kPoint = 25;

std::int32_t S32(const std::uint8_t* p) { return static_cast<std::int32_t>(U32(p)); }
std::int16_t S16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8); }

// The -1 for tm_isdst lets mktime decide whether summer time applies on that date. Fields out of
// range are carried over, not refused: day 32 of January becomes 1 February.
std::int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

// The date runs from year to second in bytes 2 to 7, the reverse of the session record's order.
// Coordinates are signed ten-millionths of a degree: 1215000000 gives 121.5.
GPSLogRecord_S PointRecord(const std::uint8_t* p) {
  GPSLogRecord_S r;
  r.kind = 3;
  r.time = LocalTime(2000 + p[2], p[3], p[4], p[5], p[6], p[7]);
  r.longitude = S32(p + 8) / 10000000.0;
  r.latitude = S32(p + 12) / 10000000.0;
  r.altitude = S16(p + 16);
  r.speed = U16(p + 20);
  r.heartRate = p[24];
  return r;
}

}  // namespace

std::int64_t WorkoutStartTime(const std::uint8_t* s) {
  const auto b = [s](int i) { return static_cast<int>(static_cast<std::int8_t>(s[i])); };
  return LocalTime(b(8) + 2000, b(7), b(6), b(5), b(4), b(3));
}

bool ParseWorkoutSummary(const std::uint8_t* data, std::size_t size, std::int64_t lastUpload,
                         std::vector<WorkoutRecord_S>& records, std::vector<std::uint32_t>& selection) {
  records.clear();
  if (size < 4) return false;
  const std::uint32_t count = U32(data);
  // Dividing the bytes left avoids a product of count and record size that could overflow. With
  // 100 bytes, 96 / 48 = 2, so a count of 3 is refused.
  if ((size - 4) / kSession < count) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Old sessions are stored too, so an index in selection fits both records and the order of the
    // block.
    WorkoutRecord_S& record = records.emplace_back();
    std::memcpy(record.session.data(), data + 4 + i * kSession, kSession);
    if (WorkoutStartTime(record.session.data()) > lastUpload) selection.push_back(i);
  }
  return true;
}

// Trailing slashes go first, so that the last component is a real name: "/a/db.v5//" gives
// "/a/GPX/". Another name is kept, "/a/x" giving "/a/x/".
std::u16string GpxFolderOf(const std::u16string& databaseFolder) {
  std::u16string folder = databaseFolder;
  while (!folder.empty() && folder.back() == u'/') folder.pop_back();
  const std::size_t slash = folder.rfind(u'/');
  const std::size_t start = slash == std::u16string::npos ? 0 : slash + 1;
  if (folder.compare(start, std::u16string::npos, u"db.v5") == 0) folder.replace(start, std::u16string::npos, u"GPX");
  return folder + u"/";
}

WorkoutBlockResult WriteWorkoutBlock(const std::uint8_t* data, std::size_t size, bool withPoints,
                                     const std::u16string& gpxFolder, std::u16string& path) {
  if (size < kStamps + kSession) return WorkoutBlockResult::kRefused;
  WorkoutRecord_S workout;
  std::memcpy(workout.session.data(), data + kStamps, kSession);
  const std::uint8_t* s = workout.session.data();
  const std::size_t laps = s[2];
  std::size_t at = kStamps + kSession;
  // The size check above keeps size - at from wrapping below zero.
  if ((size - at) / kLap < laps) return WorkoutBlockResult::kRefused;
  for (std::size_t i = 0; i < laps; ++i, at += kLap) std::memcpy(workout.laps.emplace_back().data(), data + at, kLap);
  if (!withPoints) return WorkoutBlockResult::kNoFile;

  if (size - at < 4) return WorkoutBlockResult::kRefused;
  const std::uint32_t points = U32(data + at);
  at += 4;
  if ((size - at) / kPoint < points) return WorkoutBlockResult::kRefused;
  // The buffer's filter is off, so out-of-range points are stored as well and keep their index;
  // the loop below sorts them out.
  GPSLogBuffer_C buffer(false);
  for (std::uint32_t i = 0; i < points; ++i) buffer.Add(PointRecord(data + at + i * kPoint));

  // Distance is stored in units of 0.0001 km, so 52500 gives 5.25. Energy is in hundredths and
  // loses its fraction: 12399 gives 123.
  const double totalKm = U32(s + 16) * 0.0001;
  const int kcal = static_cast<int>(U32(s + 32) * 0.01);
  const auto b = [s](int i) { return static_cast<int>(static_cast<std::int8_t>(s[i])); };
  const int year = b(8) + 2000, month = b(7), day = b(6);

  std::error_code ignored;
  // A failure here is not reported on its own; the result depends on SaveAndClose below.
  std::filesystem::create_directories(std::filesystem::path(Utf16ToUtf8(gpxFolder)) / Utf16ToUtf8(utFormat(u"%d_%d", year, month)),
                                      ignored);
  CGpxWriter writer(u"Orbena");
  bool begun = false;
  for (int j = 0; j < buffer.GetCount(); ++j) {
    const GPSLogRecord_S& r = buffer.GetAt(j);
    if (!r.IsInRange()) continue;
    // Header and track wait for the first point in range, so a block without one yields no file.
    // The track is named after that point's index: with points 0 and 1 out of range it is
    // "Track_2".
    if (!begun) {
      writer.WriteHeader(0, 0, totalKm, kcal, false, 0, 0);
      writer.BeginTrack(utFormat(u"Track_%d", j));
      begun = true;
    }
    // A point with either coordinate exactly 0 is left out, though it may already have opened the
    // track.
    if (r.longitude != 0 && r.latitude != 0) writer.AddTrackPoint(u"", u"", false, false, r);
  }
  if (!begun) return WorkoutBlockResult::kNoFile;
  writer.EndTrack();
  // The month is padded in the file name but not in the folder: "2024_5/20240507" and then six
  // digits from bytes 11, 10 and 9, not from the start time's bytes 5, 4 and 3. Sessions equal in
  // all these fields share one path.
  const std::u16string file =
      gpxFolder + utFormat(u"%d_%d/%d%02d%02d%02d%02d%02d.gpx", year, month, year, month, day, b(11), b(10), b(9));
  if (!writer.SaveAndClose(file)) return WorkoutBlockResult::kSaveFailed;
  path = file;
  return WorkoutBlockResult::kWritten;
}
