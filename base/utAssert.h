#pragma once
// Reports a failed check of the library and ends the process at once.

// Prints "Assertion failed in file <path>, line <line>." (or "Assertion failed." for a null path) and a
// line feed to the standard output, then aborts: no clean-up, no static destructors.
[[noreturn]] void ReportAssertion(const char* sourcePath, int line);
