#pragma once
// Firmware-line ids the library knows by name. A line text is matched against them up to its first
// "_" (the variant follows it), without regard to case.
#include <array>
#include <cstdint>
#include <string_view>

namespace vellix {

// The two lines of older watches whose band-0 firmware already keeps its setting in the newer
// settings layout.
inline constexpr std::array<std::string_view, 2> kNewerLayoutLineIds = {"VZA10", "VZA20"};

}  // namespace vellix

namespace vellix {

// The line a watch without a long version belongs to.
inline constexpr char kDefaultFirmwareLineId[] = "VZA10";
// The customer code that places a line's files in a folder of their own on the firmware site.
inline constexpr char16_t kFixedCustomerCode[] = u"VZC1";
// The seed of the firmware package signature; the tool that builds packages uses the same value.
inline constexpr std::uint32_t kSignatureSeed = 0x5A17C3E9u;

}  // namespace vellix
