/*
 * Turns version texts into numbers and a band, and compares the results. ParseLongVersion and
 * ParseShortVersion store the band beside the numbers. IsFirmwareUpdateAvailable works it out
 * again from major and minor and ignores the stored one, while LongVersionsDiffer relies on what
 * parsing stored. Malformed numbers are not reported: a piece becomes 0 or, in the short form,
 * keeps its earlier value.
 */
#include "sdk/FirmwareVersion.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <strings.h>

namespace vellix {
namespace {

// As _wtol: blanks and a sign, then digits up to the first other character; no digits give 0.
std::int32_t PieceNumber(const std::string& piece) {
  std::size_t at = 0;
  while (at < piece.size() && std::isspace(static_cast<unsigned char>(piece[at]))) ++at;
  bool negative = false;
  if (at < piece.size() && (piece[at] == '+' || piece[at] == '-')) negative = piece[at++] == '-';
  std::int64_t value = 0;
  // Capping at 2147483648 in each round keeps the next multiplication well inside 64 bits, however
  // long the digit run. The cap is one above the largest positive result so that "-2147483648"
  // still comes out exact.
  constexpr std::int64_t kLimit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
  for (; at < piece.size() && std::isdigit(static_cast<unsigned char>(piece[at])); ++at)
    value = std::min<std::int64_t>(value * 10 + (piece[at] - '0'), kLimit);
  if (negative) return std::int32_t(-value);
  return std::int32_t(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

bool EqualNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

std::int32_t VersionBand(std::int32_t major, std::int32_t minor) {
  if (major != 1) return 2;
  if (minor < 30) return 0;
  return minor < 40 ? 1 : 2;
}

std::int32_t VersionBand(const FirmwareVersion* version) {
  return version ? VersionBand(version->major, version->minor) : 2;
}

void ParseDottedVersion(const std::string& text, std::int32_t* major, std::int32_t* minor, std::int32_t* build) {
  if (text.empty()) return;
  std::int32_t* outputs[] = {major, minor, build};
  std::size_t start = 0;
  for (std::int32_t* out : outputs) {
    // After the last piece start is npos, so "1.31" gives 1, 31 and a build of 0; a fourth piece
    // is not looked at.
    const bool present = start != std::string::npos;
    std::int32_t value = 0;
    if (present) {
      const std::size_t dot = text.find('.', start);
      value = PieceNumber(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      start = dot == std::string::npos ? std::string::npos : dot + 1;
    }
    if (out) *out = value;
  }
}

int ParseLongVersion(const std::string& text, FirmwareVersion* out) {
  if (!out || text.empty()) return 0;
  const std::size_t split = text.find('_');
  if (split == std::string::npos) return 0;
  // A text that begins with "_" passes an empty part here, which keeps the record's numbers; the
  // band then follows from those.
  ParseDottedVersion(text.substr(0, split), &out->major, &out->minor, &out->build);
  out->lineText = text.substr(split + 1);
  out->band = VersionBand(out->major, out->minor);
  return 1;
}

void ParseShortVersion(const std::string& text, FirmwareVersion* out) {
  if (!out) return;
  if (EqualNoCase(text, "0.0")) {
    out->major = 1;
    out->minor = 20;
    out->build = 0;
    out->band = 0;
    return;
  }
  if (text.find("Ver") == std::string::npos) return;
  // Seeded from the record, so a number sscanf cannot read keeps its former value.
  int major = out->major, minor = out->minor;
  std::sscanf(text.size() > 3 ? text.c_str() + 3 : "", "%d.%d", &major, &minor);
  out->major = major;
  out->minor = minor;
  out->build = 0;
  out->band = VersionBand(major, minor);
}

int IsFirmwareUpdateAvailable(const FirmwareVersion* installed, const FirmwareVersion* offered) {
  if (!installed || !offered) return 0;
  if (installed->major != offered->major || installed->major != 1) return 0;
  const std::int32_t band = VersionBand(installed);
  // From 1.29.5 to 1.30.0 is refused, since the bands are 0 and 1; from 1.31.2 to 1.31.3 is
  // accepted.
  if (band == 2 || VersionBand(offered) == 2 || band != VersionBand(offered)) return 0;
  if (offered->minor != installed->minor) return offered->minor > installed->minor ? 1 : 0;
  return offered->build > installed->build ? 1 : 0;
}

int IsNewerVersion(const std::int32_t* base, const std::int32_t* candidate) {
  if (!base || !candidate) return 0;
  // The first unequal number decides, and bands play no part; both arrays must hold three values.
  for (int i = 0; i < 3; ++i)
    if (candidate[i] != base[i]) return candidate[i] > base[i] ? 1 : 0;
  return 0;
}

int LongVersionsDiffer(const std::string& a, const std::string& b) {
  if (EqualNoCase(a, b)) return 0;
  if (EqualNoCase(a, "<FF>") || EqualNoCase(b, "<FF>")) return 1;
  FirmwareVersion first, second;
  // "1.31.2_A" and "1.35.0_A" do not differ, as both are in band 1. A text without "_" is compared
  // as an empty line in band 0.
  ParseLongVersion(a, &first);
  ParseLongVersion(b, &second);
  if (!EqualNoCase(first.lineText, second.lineText)) return 1;
  return first.band == second.band ? 0 : 1;
}

}  // namespace vellix
