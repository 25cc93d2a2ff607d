#pragma once
// The process's ANSI code page and the conversions between it (or any code page) and UTF-16.
// One setting for the whole process stands in for the system's ANSI code page; 1252 unless set.
#include <string>
#include <string_view>

constexpr int CP_ACP = 0;  // the process's ANSI code page (so is -1 wherever a code page is taken)
constexpr int CP_UTF8 = 65001;

// The process's ANSI code page.
int GetACP();
// Changes the process's ANSI code page for every later conversion.
void SetAnsiCodePage(int codePage);

// Narrow text in a code page to UTF-16. A byte or sequence the code page does not define becomes
// U+FFFD (in 1252 its five unassigned bytes stand for the control codes of the same value, as on the
// original platform). False, with `out` empty, when the code page is unknown.
bool CodePageToUtf16(int codePage, std::string_view bytes, std::u16string& out);

// UTF-16 to narrow text in a code page. A character the code page lacks, and a lone surrogate, becomes
// `defaultChar`; with a null `defaultChar` it becomes "?" (U+FFFD's bytes in UTF-8). False, with `out`
// empty, when the code page is unknown.
bool Utf16ToCodePage(int codePage, std::u16string_view text, std::string& out, const char* defaultChar);
