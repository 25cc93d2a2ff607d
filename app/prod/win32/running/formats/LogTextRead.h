#pragma once
// Numbers and times read from the texts of track files. Numbers are lenient (the leading number of the
// text, else 0) and always in the C locale; times have one reader for every track format, so GPX and
// TCX agree on every odd text.
#include <cstdint>
#include <string_view>

namespace logtext {

// The leading decimal number after blanks; 0 when there is none. May return NaN or infinity when the
// text spells them: the caller decides what such a value means.
double ToDouble(const char16_t* text);
double ToDouble(std::u16string_view text);
// The leading decimal integer after blanks, clamped to the 32-bit range; 0 when there is none.
int ToInt(const char16_t* text);
int ToInt(std::u16string_view text);
// A value for a float field: what ToDouble reads, and 0 for what is not a finite float.
float ToFiniteFloat(const char16_t* text);
float ToFiniteFloat(std::u16string_view text);

// Seconds since 1970 of a "date T time Z" text such as 2010-05-01T06:07:08Z or 2010-05-01T06:07:08.25.
// The text splits at every T and Z into exactly two parts, the date at "-" into year, month, day and the
// time at ":" into hour, minute, second (a fraction of a second is dropped); the time is taken as UTC.
// A numeric offset after the time (+02:00, -0700, +05) is applied (UTC = local - offset) and then
// *zoneApplies is false: the caller adds no zone of its own. A text that does not split so gives 0 and
// *zoneApplies false; so does a date or time of day that is not on the calendar. A time part that does
// not split into three gives midnight of its day.
std::int64_t ReadTime(const char16_t* text, bool* zoneApplies);
// The same over a text that is not terminated (its end ends it).
std::int64_t ReadTime(std::u16string_view text, bool* zoneApplies);

}  // namespace logtext
