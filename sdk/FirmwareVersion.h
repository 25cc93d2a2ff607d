#pragma once
// The watch's firmware version texts ("1.31.2_LINE_01": three numbers, "_", the firmware line) and the
// comparisons that decide whether a firmware is an update. An update never crosses from one version
// band to another: the bands separate firmware generations that cannot replace each other.
#include <cstdint>
#include <string>

namespace vellix {

struct FirmwareVersion {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t build = 0;
  std::string lineText;  // everything after the first "_"
  std::int32_t band = 0;
};

// 2 for a major other than 1; for major 1: minor below 30 → 0, 30 to 39 → 1, 40 and above → 2.
std::int32_t VersionBand(std::int32_t major, std::int32_t minor);
// As above for a record; 2 for null.
std::int32_t VersionBand(const FirmwareVersion* version);

// Up to three "."-separated decimal pieces into major, minor and build. An empty text leaves the
// outputs as they were; pieces that are missing give 0, a digit run too long for 32 bits saturates.
void ParseDottedVersion(const std::string& text, std::int32_t* major, std::int32_t* minor, std::int32_t* build);
// 1 when the text holds a "_": numbers before it, line text after it, band from the numbers. 0 (and
// the record untouched) for a null record, an empty text or one without "_".
int ParseLongVersion(const std::string& text, FirmwareVersion* out);
// "0.0" (any case) is 1.20.0; "Ver1.31" gives 1.31.0. A text without "Ver" leaves the record as it was.
void ParseShortVersion(const std::string& text, FirmwareVersion* out);

// Whether the offered firmware updates the installed one: same major 1, same band (0 or 1), and a
// greater minor, or an equal minor with a greater build.
int IsFirmwareUpdateAvailable(const FirmwareVersion* installed, const FirmwareVersion* offered);
// 1 when the candidate's major, minor, build compare greater than the base's; 0 otherwise or for null.
int IsNewerVersion(const std::int32_t* base, const std::int32_t* candidate);
// 0 when two long-version texts name the same firmware line in the same band.
int LongVersionsDiffer(const std::string& a, const std::string& b);

}  // namespace vellix
