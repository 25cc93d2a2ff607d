#pragma once
// Texts of the fields of a decoded logger entry: a narrow form (the CSV export) and a wide form (the
// user interface) of each, producing the same characters. Each returns true when it produced a text.
#include <cstdint>
#include <string>

#include "app/prod/win32/running/formats/MtkLogEntry.h"

// "%4d/%02d/%02d" and "%02d:%02d:%02d" of the UTC time; false with empty texts when the UTC is 0;
// "----/--/--" and "--:--:--" when the time cannot be broken into calendar fields.
bool FormatUtcDateTime(const MtkLogFullEntry_S& e, std::string& date, std::string& time);
bool FormatUtcDateTime(const MtkLogFullEntry_S& e, std::u16string& date, std::u16string& time);
// The same for the UTC time plus offsetMinutes.
bool FormatLocalDateTime(const MtkLogFullEntry_S& e, int offsetMinutes, std::string& date, std::string& time);
bool FormatLocalDateTime(const MtkLogFullEntry_S& e, int offsetMinutes, std::u16string& date, std::u16string& time);
// Record-reason letters T S D B; the wide form also R N M.
bool FormatReason(const MtkLogFullEntry_S& e, std::string& text);
bool FormatReason(const MtkLogFullEntry_S& e, std::u16string& text);
// The text of the lowest VALID bit of 0..8.
bool FormatFixQuality(const MtkLogFullEntry_S& e, std::string& text);
bool FormatFixQuality(const MtkLogFullEntry_S& e, std::u16string& text);
// "%.8f" of the absolute values with N/S and E/W.
bool FormatLatLon(const MtkLogFullEntry_S& e, std::string& lat, std::string& ns, std::string& lon, std::string& ew);
bool FormatLatLon(const MtkLogFullEntry_S& e, std::u16string& lat, std::u16string& ns, std::u16string& lon,
                  std::u16string& ew);
// "%2d/%2d" with the high and the low byte of NSAT.
bool FormatSatelliteCount(const MtkLogFullEntry_S& e, std::string& text);
bool FormatSatelliteCount(const MtkLogFullEntry_S& e, std::u16string& text);
// Satellites separated by ";": "#" when in use, "%02d" number, then "-%02d" elevation, azimuth and SNR
// as asked; the second form makes the number optional too.
bool FormatSatellites(const MtkLogFullEntry_S& e, std::string& text, bool elevation, bool azimuth, bool snr);
bool FormatSatellites(const MtkLogFullEntry_S& e, std::u16string& text, bool elevation, bool azimuth, bool snr);
bool FormatSatellites(const MtkLogFullEntry_S& e, std::string& text, bool sid, bool elevation, bool azimuth,
                      bool snr);
bool FormatSatellites(const MtkLogFullEntry_S& e, std::u16string& text, bool sid, bool elevation, bool azimuth,
                      bool snr);
