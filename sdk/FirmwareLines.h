#pragma once
// Firmware-line ids the library knows by name. A line text is matched against them up to its first
// "_" (the variant follows it), without regard to case.
#include <array>
#include <string_view>

namespace vellix {

// The two lines of older watches whose band-0 firmware already keeps its setting in the newer
// settings layout.
inline constexpr std::array<std::string_view, 2> kNewerLayoutLineIds = {"VZA10", "VZA20"};

}  // namespace vellix
