/*
 * Converts between the one-byte field flags and the 32-bit log format mask. A single table pairs
 * each flag with its bit, and the presets, both conversions and the field count all walk it, so a
 * new field needs its row there to take part in any of them.
 */
#include "app/prod/win32/running/formats/MtkLogFormat.h"

#include <cstddef>

namespace {

// Byte of each flag in the structure's order, with its mask bit.
struct FlagBit {
  uint8_t MtkLogFormat_S::*flag;
  uint32_t bit;
};

constexpr FlagBit kFlags[] = {
    {&MtkLogFormat_S::utc, MtkLogFormat_S::kUtc},
    {&MtkLogFormat_S::millisecond, MtkLogFormat_S::kMillisecond},
    {&MtkLogFormat_S::valid, MtkLogFormat_S::kValid},
    {&MtkLogFormat_S::latitude, MtkLogFormat_S::kLatitude},
    {&MtkLogFormat_S::longitude, MtkLogFormat_S::kLongitude},
    {&MtkLogFormat_S::height, MtkLogFormat_S::kHeight},
    {&MtkLogFormat_S::speed, MtkLogFormat_S::kSpeed},
    {&MtkLogFormat_S::heading, MtkLogFormat_S::kHeading},
    {&MtkLogFormat_S::dsta, MtkLogFormat_S::kDsta},
    {&MtkLogFormat_S::dage, MtkLogFormat_S::kDage},
    {&MtkLogFormat_S::pdop, MtkLogFormat_S::kPdop},
    {&MtkLogFormat_S::hdop, MtkLogFormat_S::kHdop},
    {&MtkLogFormat_S::vdop, MtkLogFormat_S::kVdop},
    {&MtkLogFormat_S::nsat, MtkLogFormat_S::kNsat},
    {&MtkLogFormat_S::sid, MtkLogFormat_S::kSid},
    {&MtkLogFormat_S::elevation, MtkLogFormat_S::kElevation},
    {&MtkLogFormat_S::azimuth, MtkLogFormat_S::kAzimuth},
    {&MtkLogFormat_S::snr, MtkLogFormat_S::kSnr},
    {&MtkLogFormat_S::rcr, MtkLogFormat_S::kRcr},
    {&MtkLogFormat_S::distance, MtkLogFormat_S::kDistance},
};

}  // namespace

MtkLogFormat_S::MtkLogFormat_S(int preset) {
  if (preset == 1) {
    // Gives the mask 0x2003F, which is seven fields.
    SetFromMask(kUtc | kValid | kLatitude | kLongitude | kHeight | kSpeed | kRcr);
  } else if (preset == 2) {
    for (const FlagBit& f : kFlags) this->*f.flag = 1;
    distance = 0;
  }
}

void MtkLogFormat_S::SetFromMask(uint32_t mask) {
  // Bits without a row in the table are dropped: a mask with kLowPrecision set comes back from
  // GetMask without it.
  for (const FlagBit& f : kFlags) this->*f.flag = (mask & f.bit) ? 1 : 0;
}

uint32_t MtkLogFormat_S::GetMask() const {
  uint32_t mask = 0;
  // A flag byte set to 2 through a setter is not reported, though its Has method returns nonzero.
  for (const FlagBit& f : kFlags)
    if (this->*f.flag == 1) mask |= f.bit;
  return mask;
}

int MtkLogFormat_S::CountFields() const {
  int n = 0;
  for (const FlagBit& f : kFlags)
    if (this->*f.flag == 1) ++n;
  return n;
}
