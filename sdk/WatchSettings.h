#pragma once
// The settings sector (flash sector 0) as the views and settings operations see it: the fixed blocks
// posted to the caller and merged back from it, the watch's 8-bit text code, the layout choice and
// the memory use read from the sector map. Everything here works on bytes; the operation steps that
// move the sector are in WatchSettingsSteps.cpp.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sdk/Vellix.h"

namespace vellix {

constexpr std::size_t kSettingsSectorSize = 4096;
constexpr std::size_t kViewLayoutAt = 27;
constexpr std::size_t kViewLayoutSize = 45;
constexpr std::size_t kViewNamesAt = 2304;
constexpr std::size_t kViewNameBytes = 10;
constexpr int kViewCount = 5;
constexpr std::size_t kLongVersionAt = 96;
constexpr std::size_t kLongVersionSize = 16;
constexpr std::size_t kSectorMapAt = 224;
constexpr std::uint32_t kSettingsTextAddress = 0xFF010;

using ViewsBlock = std::array<std::uint8_t, VELLIX_VIEWS_SIZE>;
using SettingsBlock = std::array<std::uint8_t, VELLIX_SETTINGS_SIZE>;

// The watch's text code: bytes below 128 as they are, 0xA0-0xB5 the 22 accented letters, any other
// byte a space. Reads up to `size` bytes, stopping at the first 0.
std::u16string WatchTextToUtf16(const std::uint8_t* bytes, std::size_t size);
// Characters below 128 as they are, the 22 letters their codes, anything else "|".
std::string Utf16ToWatchText(std::u16string_view text);

// Whether the watch keeps setting N in byte 94: version band 1, or band 0 on one of the lines of
// kNewerLayoutLineIds. `watchVersion` is the version reply's number; a long version in the sector
// replaces it.
bool IsNewerSettingsLayout(float watchVersion, const std::uint8_t* sector);
// Percent of sectors 1-243 marked in use (1-229 when the feature byte is non-zero), 0 to 100.
float ComputeMemoryUsed(const std::uint8_t* sector, int featureByte);

ViewsBlock BuildViewsBlock(const std::uint8_t* sector);
// Puts the layout and names into the sector and renews its check bytes.
void ApplyViewsBlock(const ViewsBlock& views, std::uint8_t* sector, float watchVersion);
// `text128`: the first 8 bytes of the block at watch address 0xFF010.
SettingsBlock BuildSettingsBlock(const std::uint8_t* sector, const std::uint8_t* text128, bool newerLayout,
                                 float memoryUsed);
// Merges the caller's fields into the sector and renews its check bytes.
void ApplySettingsBlock(const SettingsBlock& settings, std::uint8_t* sector, bool newerLayout, float watchVersion);

}  // namespace vellix
