#pragma once
// Saving of a writer's whole text as a file that other programs read. The text is converted in large
// blocks straight into a temporary file beside the target, which replaces the target only when every
// byte reached the disk: a failed save leaves the old file as it was and no new file behind.
#include <cstddef>

class utWStrBuf_C;

enum TrackTextEncoding_E : int {
  kTrackUtf8 = 1,          // UTF-8 without byte-order mark
  kTrackUtf8Bom = 2,       // UTF-8 with byte-order mark
  kTrackUtf16LeCrLf = 3,   // UTF-16LE with byte-order mark, a carriage return put before every line feed
};

// False for an empty text, a path that cannot be written, or any failed write, flush or rename.
bool SaveTrackText(const char16_t* path, const char16_t* text, std::size_t count, int encoding);
bool SaveTrackText(const char16_t* path, const utWStrBuf_C& text, int encoding);
