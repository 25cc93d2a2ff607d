#pragma once
// Names of entries that come from an archive decide where an entry lands below the target folder.
// A name is taken only when it stays inside that folder.
#include <string>
#include <string_view>

// The name with "\" read as a separator, as archives written on the original platform store it.
std::u16string NormaliseEntryName(std::u16string_view name);
// True when the (normalised) name is relative, has no ".." part and does not start with a drive
// ("C:"); empty names and names of 260 characters or more
// are refused too.
bool IsSafeEntryName(std::u16string_view name);
