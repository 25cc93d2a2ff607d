/*
 * Turns the fields of one decoded logger entry into short texts, keeping no state between calls.
 * The narrow functions fill the caller's strings directly; the wide ones run the same narrow code
 * on temporaries and widen the result, so a change of format is made in one place. DateTime,
 * Reason and Satellites hold the shared logic and clear their output first, so a false result
 * leaves empty text and not the previous entry's.
 */
#include "app/prod/win32/running/formats/MtkLogText.h"

#include <cmath>

#include "base/utFormat.h"
#include "base/utTime.h"
#include "base/utWiden.h"

namespace {

// Every text is built narrow and widened: the two forms cannot drift apart.

bool DateTime(const MtkLogFullEntry_S& e, std::int64_t offsetSeconds, std::string& date, std::string& time) {
  date.clear();
  time.clear();
  if (e.utc == 0) return false;
  utTime_S t;
  t.SetFromUnixTime(std::int64_t(e.utc), 0);
  int y, mo, d, h, mi, s;
  // The offset goes in as seconds and moves the date too: utc 86340 (1970/01/01 23:59:00) with 120
  // minutes gives 7200 and so 1970/01/02 01:59:00. A failed split still returns true, because the
  // dashes are a text to show.
  if (!t.GetUtcFields(&y, &mo, &d, &h, &mi, &s, offsetSeconds, nullptr)) {
    date = "----/--/--";
    time = "--:--:--";
    return true;
  }
  date = utFormat("%4d/%02d/%02d", y, mo, d);
  time = utFormat("%02d:%02d:%02d", h, mi, s);
  return true;
}

// Bit i of rcr picks letter i, so the order of kLetters must follow the bits: 0x05 gives TD. 0x12
// gives S narrow and SR wide, and 0x10 alone gives an empty narrow text and false.
bool Reason(const MtkLogFullEntry_S& e, std::string& text, bool wide) {
  static const char kLetters[] = "TSDBRNM";
  text.clear();
  const int letters = wide ? 7 : 4;
  for (int i = 0; i < letters; ++i)
    if (e.rcr & (1u << i)) text += kLetters[i];
  return !text.empty();
}

bool Satellites(const MtkLogFullEntry_S& e, std::string& text, bool sid, bool ele, bool azi, bool snr) {
  text.clear();
  if (e.satellites.empty()) return false;
  for (std::size_t i = 0; i < e.satellites.size(); ++i) {
    const MtkSatellite_S& s = e.satellites[i];
    if (i) text += ';';
    // Bit 8 of sid is a flag above the number in the low byte: sid 0x105, elevation 45, azimuth
    // 120 and SNR 38 give #05-45-120-38. The mark does not depend on the sid argument, so without
    // the number it still appears.
    if (s.sid & 0x100) text += '#';
    if (sid) utFormatTo(text, "%02d", int(s.sid & 0xFF));
    if (ele) utFormatTo(text, "-%02d", int(s.elevation));
    if (azi) utFormatTo(text, "-%02d", int(s.azimuth));
    if (snr) utFormatTo(text, "-%02d", int(s.snr));
  }
  return true;
}

// Assigns out even when narrow returns false, so a wide text is emptied just as its narrow form
// is.
template <typename F>
bool WideOf(std::u16string& out, F narrow) {
  std::string s;
  const bool ok = narrow(s);
  out = Widen(s);
  return ok;
}

}  // namespace

bool FormatUtcDateTime(const MtkLogFullEntry_S& e, std::string& date, std::string& time) {
  return DateTime(e, 0, date, time);
}
bool FormatUtcDateTime(const MtkLogFullEntry_S& e, std::u16string& date, std::u16string& time) {
  std::string d, t;
  const bool ok = DateTime(e, 0, d, t);
  date = Widen(d);
  time = Widen(t);
  return ok;
}

bool FormatLocalDateTime(const MtkLogFullEntry_S& e, int offsetMinutes, std::string& date, std::string& time) {
  return DateTime(e, std::int64_t(offsetMinutes) * 60, date, time);
}
bool FormatLocalDateTime(const MtkLogFullEntry_S& e, int offsetMinutes, std::u16string& date, std::u16string& time) {
  std::string d, t;
  const bool ok = DateTime(e, std::int64_t(offsetMinutes) * 60, d, t);
  date = Widen(d);
  time = Widen(t);
  return ok;
}

bool FormatReason(const MtkLogFullEntry_S& e, std::string& text) { return Reason(e, text, false); }
bool FormatReason(const MtkLogFullEntry_S& e, std::u16string& text) {
  return WideOf(text, [&](std::string& s) { return Reason(e, s, true); });
}

bool FormatFixQuality(const MtkLogFullEntry_S& e, std::string& text) {
  static const char* const kTexts[] = {"NO FIX", "SPS",  "DGPS", "PPS", "RTK", "FRTK", "Estimated (dead reckoning)",
                                       "Manual Input Mode", "Simulator"};
  text.clear();
  // The table is indexed by bit number and the first hit returns, so valid 0x06 gives SPS and not
  // DGPS. Bits above 8 have no text; alone they give false.
  for (int bit = 0; bit < 9; ++bit) {
    if (e.valid & (1u << bit)) {
      text = kTexts[bit];
      return true;
    }
  }
  return false;
}
bool FormatFixQuality(const MtkLogFullEntry_S& e, std::u16string& text) {
  // The std::string argument selects the narrow overload, so this does not call itself.
  return WideOf(text, [&](std::string& s) { return FormatFixQuality(e, s); });
}

bool FormatLatLon(const MtkLogFullEntry_S& e, std::string& lat, std::string& ns, std::string& lon, std::string& ew) {
  // The sign is dropped here and survives only in the letters, so number and letter must be used
  // together.
  lat = utFormat("%.8f", std::fabs(e.latitude));
  ns = e.latitude < 0 ? "S" : "N";
  lon = utFormat("%.8f", std::fabs(e.longitude));
  ew = e.longitude < 0 ? "W" : "E";
  return true;
}
bool FormatLatLon(const MtkLogFullEntry_S& e, std::u16string& lat, std::u16string& ns, std::u16string& lon,
                  std::u16string& ew) {
  std::string a, b, c, d;
  FormatLatLon(e, a, b, c, d);
  lat = Widen(a);
  ns = Widen(b);
  lon = Widen(c);
  ew = Widen(d);
  return true;
}

bool FormatSatelliteCount(const MtkLogFullEntry_S& e, std::string& text) {
  // nsat 0x0A07 gives "10/ 7": the width of 2 pads with a blank, not a zero.
  text = utFormat("%2d/%2d", int(e.nsat >> 8), int(e.nsat & 0xFF));
  return true;
}
bool FormatSatelliteCount(const MtkLogFullEntry_S& e, std::u16string& text) {
  return WideOf(text, [&](std::string& s) { return FormatSatelliteCount(e, s); });
}

bool FormatSatellites(const MtkLogFullEntry_S& e, std::string& text, bool elevation, bool azimuth, bool snr) {
  return Satellites(e, text, true, elevation, azimuth, snr);
}
bool FormatSatellites(const MtkLogFullEntry_S& e, std::u16string& text, bool elevation, bool azimuth, bool snr) {
  return WideOf(text, [&](std::string& s) { return Satellites(e, s, true, elevation, azimuth, snr); });
}
bool FormatSatellites(const MtkLogFullEntry_S& e, std::string& text, bool sid, bool elevation, bool azimuth,
                      bool snr) {
  return Satellites(e, text, sid, elevation, azimuth, snr);
}
bool FormatSatellites(const MtkLogFullEntry_S& e, std::u16string& text, bool sid, bool elevation, bool azimuth,
                      bool snr) {
  return WideOf(text, [&](std::string& s) { return Satellites(e, s, sid, elevation, azimuth, snr); });
}
