// Text of single bytes (ASCII as devices and number formatting produce it) widened unit by unit.
#pragma once

#include <string>
#include <string_view>

inline std::u16string Widen(std::string_view bytes) { return std::u16string(bytes.begin(), bytes.end()); }
