// The watch's serial line as the benchmarks count its time: bytes on the wire at its speed.
#pragma once

inline constexpr double kBaud = 115200.0;
inline constexpr double kBitsPerByte = 10.0;
inline constexpr double kFrameBytes = 8;  // start, length, checksum and end bytes around each payload
