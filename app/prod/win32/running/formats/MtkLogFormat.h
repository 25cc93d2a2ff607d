#pragma once
// The set of fields a MediaTek-based data logger writes into each log entry: twenty one-byte flags in
// the logger's field order, converted to and from its 32-bit log format mask. The millisecond flag is
// the second byte although its mask bit (0x40000) lies between the record reason and the distance.
#include <cstdint>

struct MtkLogFormat_S {
  // Mask bits of the logger's log format.
  enum : uint32_t {
    kUtc = 0x00000001,
    kValid = 0x00000002,
    kLatitude = 0x00000004,
    kLongitude = 0x00000008,
    kHeight = 0x00000010,
    kSpeed = 0x00000020,
    kHeading = 0x00000040,
    kDsta = 0x00000080,
    kDage = 0x00000100,
    kPdop = 0x00000200,
    kHdop = 0x00000400,
    kVdop = 0x00000800,
    kNsat = 0x00001000,
    kSid = 0x00002000,
    kElevation = 0x00004000,
    kAzimuth = 0x00008000,
    kSnr = 0x00010000,
    kRcr = 0x00020000,
    kMillisecond = 0x00040000,
    kDistance = 0x00080000,
    kLowPrecision = 0x80000000,  // not a field: the logger's mark of shortened coordinates
  };

  // 0: no field; 1: UTC, VALID, LAT, LON, HEIGHT, SPEED and RCR; 2: every field but DISTANCE.
  explicit MtkLogFormat_S(int preset = 0);

  void SetFromMask(uint32_t mask);
  uint32_t GetMask() const;  // a flag counts only when its byte is exactly 1
  int CountFields() const;

  uint8_t HasUtc() const { return utc; }
  uint8_t HasMillisecond() const { return millisecond; }
  uint8_t HasValid() const { return valid; }
  uint8_t HasLatitude() const { return latitude; }
  uint8_t HasLongitude() const { return longitude; }
  uint8_t HasHeight() const { return height; }
  uint8_t HasSpeed() const { return speed; }
  uint8_t HasHeading() const { return heading; }
  uint8_t HasDsta() const { return dsta; }
  uint8_t HasDage() const { return dage; }
  uint8_t HasPdop() const { return pdop; }
  uint8_t HasHdop() const { return hdop; }
  uint8_t HasVdop() const { return vdop; }
  uint8_t HasNsat() const { return nsat; }
  uint8_t HasSid() const { return sid; }
  uint8_t HasElevation() const { return elevation; }
  uint8_t HasAzimuth() const { return azimuth; }
  uint8_t HasSnr() const { return snr; }
  uint8_t HasRcr() const { return rcr; }
  uint8_t HasDistance() const { return distance; }

  // Each setter stores its value in its byte and returns it.
  uint8_t SetUtc(uint8_t v) { return utc = v; }
  uint8_t SetMillisecond(uint8_t v) { return millisecond = v; }
  uint8_t SetValid(uint8_t v) { return valid = v; }
  uint8_t SetLatitude(uint8_t v) { return latitude = v; }
  uint8_t SetLongitude(uint8_t v) { return longitude = v; }
  uint8_t SetHeight(uint8_t v) { return height = v; }
  uint8_t SetSpeed(uint8_t v) { return speed = v; }
  uint8_t SetHeading(uint8_t v) { return heading = v; }
  uint8_t SetDsta(uint8_t v) { return dsta = v; }
  uint8_t SetDage(uint8_t v) { return dage = v; }
  uint8_t SetPdop(uint8_t v) { return pdop = v; }
  uint8_t SetHdop(uint8_t v) { return hdop = v; }
  uint8_t SetVdop(uint8_t v) { return vdop = v; }
  uint8_t SetNsat(uint8_t v) { return nsat = v; }
  uint8_t SetSid(uint8_t v) { return sid = v; }
  uint8_t SetElevation(uint8_t v) { return elevation = v; }
  uint8_t SetAzimuth(uint8_t v) { return azimuth = v; }
  uint8_t SetSnr(uint8_t v) { return snr = v; }
  uint8_t SetRcr(uint8_t v) { return rcr = v; }
  uint8_t SetDistance(uint8_t v) { return distance = v; }

  uint8_t utc = 0;
  uint8_t millisecond = 0;
  uint8_t valid = 0;
  uint8_t latitude = 0;
  uint8_t longitude = 0;
  uint8_t height = 0;
  uint8_t speed = 0;
  uint8_t heading = 0;
  uint8_t dsta = 0;
  uint8_t dage = 0;
  uint8_t pdop = 0;
  uint8_t hdop = 0;
  uint8_t vdop = 0;
  uint8_t nsat = 0;
  uint8_t sid = 0;
  uint8_t elevation = 0;
  uint8_t azimuth = 0;
  uint8_t snr = 0;
  uint8_t rcr = 0;
  uint8_t distance = 0;
};

static_assert(sizeof(MtkLogFormat_S) == 20, "twenty one-byte flags");
