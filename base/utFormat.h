#pragma once
// The one printf-style formatter of the library, for wide (UTF-16) and narrow formats. The result
// grows as needed; nothing is cut and nothing overflows. Numbers are always written in the C locale,
// whatever the process locale.
//
// Conversions keep the meaning they have in the formats of the original platform:
//   %s  text of the format's own width (wide in a wide format, narrow in a narrow one)
//   %S  text of the other width; %hs is always narrow, %ls and %ws always wide
//   %c  character of the format's width; %C the other width; %hc narrow, %lc and %wc wide
//   %d %i %u %o %x %X  32-bit int; with hh, h: char, short; l: still 32 bits; ll, I64: 64 bits;
//                      I, z, t: pointer size; j: intmax_t; I32: 32 bits
//   %e %E %f %F %g %G %a %A  double (l and L are accepted and change nothing)
//   %p  the pointer in upper-case hex, zero-padded to the pointer's width
//   %%  a percent sign
// Flags - + blank # 0, a width and a precision (digits or *, taking an int argument) apply as in
// printf. A null text argument prints "(null)". %n consumes its pointer and writes nothing. An
// unknown conversion is copied as it stands and takes no argument. Wide text converts to narrow with
// NarrowChar and narrow to wide with WidenChar (utMem.h). A null format appends nothing.
#include <cstdarg>
#include <string>

// Appends the formatted text to out.
void utFormatV(std::u16string& out, const char16_t* format, va_list args);
void utFormatV(std::string& out, const char* format, va_list args);
void utFormatTo(std::u16string& out, const char16_t* format, ...);
void utFormatTo(std::string& out, const char* format, ...);

// The formatted text alone.
std::u16string utFormat(const char16_t* format, ...);
std::string utFormat(const char* format, ...);
