#pragma once
// The plain types of the original platform that the program and the SDK keep in their interfaces.
// Text is UTF-16 in char16_t; wchar_t (32-bit here) never carries the system's text.
#include <cstddef>
#include <cstdint>

using BOOL = int;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using INT64 = std::int64_t;
using UINT64 = std::uint64_t;
using SIZE_T = std::size_t;

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

using WCHAR = char16_t;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using LPSTR = char*;
using LPCSTR = const char*;

// Opaque handles. A window handle carries the id of a window in the process-wide table; ids are never
// reused, so a handle of a window that is gone stays invalid.
struct HWND__;
using HWND = HWND__*;
using HANDLE = void*;
using HGLOBAL = void*;

// A point in time as two 32-bit halves of a count of 100-ns units since 1601-01-01 UTC.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// A calendar date and time of day, field by field (day of week 0 = Sunday).
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
