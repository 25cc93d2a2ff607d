#pragma once
// The number encoder of the encoded-polyline text that the map page reads.
#include <cstdint>

class utStr_C;

// The text of one signed value (coordinate differences in 1/100000 degree), escaped for use inside a
// quoted script string. The result lives in a per-thread string that the next call overwrites.
const utStr_C& EncodePolylineSigned(int32_t value);
// The same for a value that is not negative, without the sign step.
const utStr_C& EncodePolylineChunks(int32_t value);
