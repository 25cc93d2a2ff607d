#pragma once
// The library's diagnostic trace. Whether anything is written depends on switches read afresh on
// every call, so a switch changed while an operation runs takes effect at the next line:
//   "DebugView"       0 = no trace at all, any other number = trace on
//   "DebugViewExtra"  bit mask that selects the masked lines of Trace
//   "DebugLevel"      a level number for the accessors; no line consults it
#include <functional>
#include <string>
#include <string_view>

#include "base/utFormat.h"

#include <type_traits>

namespace vellix {

// The number in the switch `name`, or `fallback` when it is missing or unreadable. Only a text of at
// most 4 characters is read; it converts like _wtol (blanks, sign, leading digits; no digits = 0).
int ReadSettingNumber(std::u16string_view name, int fallback);
int IsTraceOn();
int GetTraceMask();
int GetDebugLevel();
// True and the level when "DebugLevel" exists; false and 0 otherwise.
bool ReadDebugLevel(int& level);

// Writes `text` unchanged (no line end added) when the trace is on and its mask selects `mask`.
void Trace(std::u16string_view text, int mask);
// Formats (at most 499 characters), appends CR LF and writes the line when the trace is on.
void TraceText(std::u16string_view line);
template <typename... Args>
void TraceFormat(const char16_t* format, Args... args) {
  static_assert((std::is_scalar_v<Args> && ...), "printf-style arguments are numbers and C texts");
  TraceText(utFormat(format, args...));
}

// The user's documents folder, or empty when it cannot be told.
std::u16string GetDocumentsFolder();

// Where trace text goes: standard error unless replaced (tests collect it). Null restores it.
using TraceSink = std::function<void(std::u16string_view)>;
void SetTraceSink(TraceSink sink);

// The text of one switch, or false when it is missing. This is the one place that knows where the
// switches are kept.
bool ReadTraceSwitchText(std::u16string_view name, std::u16string& text);

}  // namespace vellix
