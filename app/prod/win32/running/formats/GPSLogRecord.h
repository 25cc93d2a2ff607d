#pragma once
// One logged point, common to every source of track points (watch records, GPX and TCX files, logger
// dumps). A plain value copied byte for byte: its texts are pointers into one process-wide string pool
// that never frees them (interned, or kept there as they are), so a record owns nothing and copying or
// clearing it frees nothing.
#include <cstdint>
#include <string_view>
#include <type_traits>

struct GPSLogRecord_S {
  // Creates the shared string pool on first use, then clears the record.
  GPSLogRecord_S();

  void Clear();

  void SetPoint(std::int64_t time, double latitude, double longitude, double altitude, double speed,
                bool waypoint, const char16_t* name, const char16_t* description);
  void SetWaypoint(const char16_t* name, double latitude, double longitude, double altitude,
                   std::int16_t waypointCode, std::int64_t time, const char16_t* description);
  // A code of 0 starts the track as "other" (1).
  void SetTrackStart(const char16_t* trackName, int activityCode);

  // Each interns a non-null text into its field and returns the pooled copy; null changes nothing.
  const char16_t* SetName(const char16_t* text);
  const char16_t* SetTrackName(const char16_t* text);
  const char16_t* SetDescription(const char16_t* text);
  const char16_t* SetExtType(const char16_t* text);

  bool HasFix() const { return fixQuality != 0; }
  bool IsInRange() const;
  bool IsInTimeWindow(std::int64_t minTime, std::int64_t maxTime) const;
  bool IsValid(std::int64_t minTime, std::int64_t maxTime) const;

  // The pooled copy of a text (the shared pool; safe from any thread).
  static const char16_t* InternText(const char16_t* text);
  static const char16_t* InternText(std::u16string_view text);
  // A copy in the shared pool, as long-lived as an interned text but not looked up among them: for a
  // description, long and unique by nature, that no one compares by address.
  static const char16_t* KeepText(std::u16string_view text);
  // Room in the shared pool for about this many bytes of texts that are about to come (a reader sizes it
  // from its file), so that they are written once into one large arena.
  static void ReserveTexts(std::size_t bytes);

  std::int32_t kind;            // 0 track point, 1 track point and waypoint, 2 waypoint, 3..8 watch points
  std::int32_t trackStart;      // non-zero on a track's first record: its activity code
  std::uint32_t fixQuality;     // the logger's fix-quality bits; 0 = no fix
  std::int64_t time;            // seconds since 1970 UTC; 0 = none
  double latitude;
  double longitude;
  float altitude;               // metres; -5000 = none
  float speed;                  // km/h
  float heading;
  float heartRate;
  float cadence;
  float temperature;
  float pressure;               // millibars
  float trackValue;
  float sampleValue;
  std::uint8_t sampleFlag;
  std::int32_t sampleExtra;
  std::uint8_t lapStart;
  std::uint16_t milliseconds;
  std::int16_t gSensorX;
  std::int16_t gSensorY;
  std::int16_t gSensorZ;
  std::int16_t waypointCode;
  std::uint8_t pause;
  const char16_t* name;
  const char16_t* trackName;
  const char16_t* description;
  const char16_t* extType;
  std::int32_t lapStrokes;
  std::uint32_t lapDistance;    // tenths of a metre
  std::int32_t lapElapsed;
  std::int32_t lapSteps;
};

static_assert(std::is_trivially_copyable_v<GPSLogRecord_S>, "records are copied byte for byte");
