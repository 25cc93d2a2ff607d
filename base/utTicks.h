// File-time ticks: the 100-nanosecond units since 1601-01-01 in which the program keeps its times.
#pragma once

#include <cstdint>

inline constexpr std::int64_t kTicksPerSecond = 10'000'000;
inline constexpr std::int64_t kTicksPerMinute = 60 * kTicksPerSecond;
inline constexpr std::int64_t kTicksPerDay = 86400 * kTicksPerSecond;
