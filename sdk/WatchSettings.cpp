/*
 * Turns the raw bytes of the settings sector into the views and settings blocks, and merges such
 * blocks back into it. The Build functions only read the sector; the Apply functions change it in
 * place and pass their edits of the settings block through ChangeSealed, which renews the check
 * bytes. View names go through the watch's text code, other texts through the process's code page.
 * Nothing is kept between calls, so the caller supplies the version and the layout answer of
 * IsNewerSettingsLayout each time.
 */
#include "sdk/WatchSettings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "base/utCodePage.h"
#include "sdk/FirmwareLines.h"
#include "sdk/FirmwareVersion.h"
#include "sdk/SdkUtilities.h"

namespace vellix {
namespace {

// The letters of codes 0xA0 to 0xB5, in code order.
constexpr char16_t kAccented[] = u"àáâäèéêëìíîïòóôöùúûüçñ";
constexpr std::uint8_t kFirstAccented = 0xA0;
constexpr int kAccentedCount = 22;
// The extra element is the literal's closing zero. The build stops if the table and the count
// drift apart, which would shift or lose codes.
static_assert(sizeof kAccented / sizeof kAccented[0] == kAccentedCount + 1);

constexpr std::size_t kNameUnits = 10;
constexpr std::size_t kNameRecord = 20;
constexpr int kUsedLastSector = 243;
constexpr int kUsedLastSectorFeature = 229;

void PutU32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = std::uint8_t(value >> (8 * i));
}

// Writes no padding and no closing zero, so the target must be zeroed beforehand; text past
// `units` is cut off.
void PutUnits(std::uint8_t* at, std::u16string_view text, std::size_t units) {
  for (std::size_t i = 0; i < units && i < text.size(); ++i) {
    at[2 * i] = std::uint8_t(text[i]);
    at[2 * i + 1] = std::uint8_t(text[i] >> 8);
  }
}

std::u16string UnitsOf(const std::uint8_t* at, std::size_t units) {
  std::u16string text;
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t unit = char16_t(at[2 * i] | at[2 * i + 1] << 8);
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

// 8-bit text of the sector, up to `size` bytes or its first 0, through the process's code page.
std::u16string AnsiField(const std::uint8_t* at, std::size_t size) {
  const char* chars = reinterpret_cast<const char*>(at);
  std::u16string text;
  // A failed conversion gives an empty field rather than whatever part was converted.
  if (!CodePageToUtf16(CP_ACP, std::string_view(chars, strnlen(chars, size)), text)) text.clear();
  return text;
}

// Compares only the part before the first '_', or the whole line when there is none, ignoring
// case. The sizes are compared first so that std::equal stays inside `known`, and the casts are
// needed because std::toupper is undefined for negative char values.
bool LineIsOneOf(const std::string& line) {
  const std::string id = line.substr(0, line.find('_'));
  return std::any_of(kNewerLayoutLineIds.begin(), kNewerLayoutLineIds.end(), [&](std::string_view known) {
    return id.size() == known.size() &&
           std::equal(id.begin(), id.end(), known.begin(), [](char a, char b) {
             return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
           });
  });
}

// Copies the 224-byte settings block out of the sector, lets `change` work on it, seals it and puts it
// back, so the sector's other bytes are never touched by the seal.
template <typename Change>
void ChangeSealed(std::uint8_t* sector, float watchVersion, Change change) {
  std::array<std::uint8_t, kSettingsBlockSize> copy;
  std::memcpy(copy.data(), sector, copy.size());
  change(copy.data());
  // The seal comes after the change, since check bytes made earlier would belong to the old
  // contents.
  SealSettingsBlock(copy.data(), watchVersion);
  std::memcpy(sector, copy.data(), copy.size());
}

}  // namespace

// Gives one unit per byte read, so the result is never longer than `size`. Code 0xA5 is entry 5,
// "é"; 0xB6 lies just past the table and becomes a space.
std::u16string WatchTextToUtf16(const std::uint8_t* bytes, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i < size && bytes[i] != 0; ++i) {
    const std::uint8_t code = bytes[i];
    if (code < 0x80) text += char16_t(code);
    else if (code >= kFirstAccented && code < kFirstAccented + kAccentedCount) text += kAccented[code - kFirstAccented];
    else text += u' ';
  }
  return text;
}

// Gives one code per unit, which lets callers cut by units and know the byte count. "ñ" is entry
// 21 and becomes 0xB5; a character outside the 16-bit range is two units and becomes "||".
std::string Utf16ToWatchText(std::u16string_view text) {
  std::string codes;
  for (char16_t c : text) {
    if (c < 0x80) {
      codes += char(c);
      continue;
    }
    const char16_t* found = std::char_traits<char16_t>::find(kAccented, kAccentedCount, c);
    codes += found ? char(kFirstAccented + (found - kAccented)) : '|';
  }
  return codes;
}

bool IsNewerSettingsLayout(float watchVersion, const std::uint8_t* sector) {
  FirmwareVersion version;
  // Two decimals, written in the C locale whatever the process's locale (1.3 gives minor 30).
  char digits[64] = {};
  // std::to_chars writes no closing zero; the zeroed array and the byte held back supply the one
  // sscanf needs.
  std::to_chars(digits, digits + sizeof digits - 1, double(watchVersion), std::chars_format::fixed, 2);
  int major = 0, minor = 0;
  std::sscanf(digits, "%d.%d", &major, &minor);
  version.major = major;
  version.minor = minor;
  // A first byte of 0xFF means no long version is stored, and the numbers from `watchVersion`
  // stand.
  if (sector[kLongVersionAt] != 0xFF) {
    const char* field = reinterpret_cast<const char*>(sector + kLongVersionAt);
    ParseLongVersion(std::string(field, strnlen(field, kLongVersionSize)), &version);
  }
  const std::int32_t band = VersionBand(version.major, version.minor);
  return band == 1 || (band == 0 && !version.lineText.empty() && LineIsOneOf(version.lineText));
}

// A cleared bit means in use, and sector 0 is left out of both the count and the total. Sector 10
// is bit 2 of map byte 1. With 61 of 243 sectors in use the result is about 25.1.
float ComputeMemoryUsed(const std::uint8_t* sector, int featureByte) {
  const int last = featureByte != 0 ? kUsedLastSectorFeature : kUsedLastSector;
  int used = 0;
  for (int k = 1; k <= last; ++k)
    if ((sector[kSectorMapAt + k / 8] & (1 << (k % 8))) == 0) ++used;
  return std::clamp(float(used) * 100.0f / float(last), 0.0f, 100.0f);
}

// The 45 layout bytes come first, then five names of 20 bytes each: name 1 is read from 2304 + 10
// = 2314 and put at 45 + 20 = 65. The zeroed block pads short names.
ViewsBlock BuildViewsBlock(const std::uint8_t* sector) {
  ViewsBlock views{};
  std::memcpy(views.data(), sector + kViewLayoutAt, kViewLayoutSize);
  for (int i = 0; i < kViewCount; ++i) {
    const std::u16string name = WatchTextToUtf16(sector + kViewNamesAt + kViewNameBytes * i, kViewNameBytes);
    PutUnits(views.data() + kViewLayoutSize + kNameRecord * i, name, kNameUnits);
  }
  return views;
}

void ApplyViewsBlock(const ViewsBlock& views, std::uint8_t* sector, float watchVersion) {
  // The layout lies inside the sealed block, at bytes 27 to 71. The names start at 2304, outside
  // it, and are written straight into the sector below.
  ChangeSealed(sector, watchVersion,
               [&](std::uint8_t* block) { std::memcpy(block + kViewLayoutAt, views.data(), kViewLayoutSize); });
  for (int i = 0; i < kViewCount; ++i) {
    const std::string codes = Utf16ToWatchText(UnitsOf(views.data() + kViewLayoutSize + kNameRecord * i, kNameUnits));
    std::uint8_t* name = sector + kViewNamesAt + kViewNameBytes * i;
    std::memset(name, 0, kViewNameBytes);
    std::memcpy(name, codes.data(), std::min(codes.size(), kViewNameBytes));
  }
}

SettingsBlock BuildSettingsBlock(const std::uint8_t* sector, const std::uint8_t* text128, bool newerLayout,
                                 float memoryUsed) {
  SettingsBlock out{};
  const std::uint8_t flagI = (sector[12] >> 3) & 1;
  // The newer layout has a two-bit value here; the older one has only the flag, which then appears
  // in both out[0] and out[1].
  out[0] = newerLayout ? sector[94] & 0x03 : flagI;
  out[1] = flagI;
  PutU32(&out[2], sector[2] & 1);
  std::memcpy(&out[6], sector + 10, 2);
  PutU32(&out[8], (sector[5] >> 4) & 1);
  std::memcpy(&out[12], sector + 6, 3);
  // Eight units fill bytes 15 to 30, so 31 and 32 stay zero and end even a full-length text.
  PutUnits(&out[15], AnsiField(sector + 104, 8), 8);
  PutUnits(&out[33], AnsiField(sector + 96, 7), 7);
  out[51] = sector[114];
  out[52] = sector[113];
  out[53] = sector[112];
  std::memcpy(&out[54], &memoryUsed, sizeof memoryUsed);
  // Four two-digit numbers, then at most four bytes of text: the bytes need not end with a 0.
  char text[32];
  const char* tail = reinterpret_cast<const char*>(text128 + 4);
  // The numbers 24, 5, 1, 7 and the text "AB" give "24050107AB". A number above 99 prints three
  // digits, so the text can reach 16 characters, of which PutUnits keeps the first 12.
  std::snprintf(text, sizeof text, "%02d%02d%02d%02d%.*s", text128[0], text128[1], text128[2], text128[3],
                int(strnlen(tail, 4)), tail);
  std::u16string wide;
  if (!CodePageToUtf16(CP_ACP, text, wide)) wide.clear();
  PutUnits(&out[58], wide, 12);
  out[84] = sector[93];
  out[85] = sector[3];
  out[86] = sector[12] & 1;
  out[87] = sector[17];
  std::memcpy(&out[88], sector + 18, 8);
  return out;
}

// Bytes 15 to 83 of the block, with the texts and the memory use, are not read back: they only
// inform the caller.
void ApplySettingsBlock(const SettingsBlock& in, std::uint8_t* sector, bool newerLayout, float watchVersion) {
  ChangeSealed(sector, watchVersion, [&](std::uint8_t* b) {
    // Both branches below only set this bit with OR, so it has to be cleared first.
    b[12] &= std::uint8_t(~0x08);
    if (newerLayout) {
      // Only the setting's two bits and the flag's one bit: wider values must not reach their neighbours.
      b[94] = std::uint8_t((b[94] & ~0x03) | (in[0] & 0x03));
      b[12] |= std::uint8_t((in[1] & 0x01) << 3);
    } else {
      // In the older layout any non-zero setting counts as 1 and in[1] is ignored. Byte 94 follows
      // unless it is 0xFF: 0x06 with a setting of 3 becomes 0x05.
      const std::uint8_t bit = in[0] != 0 ? 1 : 0;
      b[12] |= std::uint8_t(bit << 3);
      if (b[94] != 0xFF) b[94] = std::uint8_t((b[94] & ~0x03) | bit);
    }
    b[2] = std::uint8_t((b[2] & ~0x01) | (in[2] & 0x01));
    std::memcpy(b + 10, &in[6], 2);
    std::uint32_t flagC;
    std::memcpy(&flagC, &in[8], 4);
    b[5] = flagC != 0 ? 0x10 : 0x00;
    std::memcpy(b + 6, &in[12], 3);
    b[93] = in[84];
    b[3] = in[85];
    b[12] = std::uint8_t((b[12] & ~0x01) | (in[86] & 0x01));
    b[17] = in[87];
    std::memcpy(b + 18, &in[88], 8);
  });
}

}  // namespace vellix
