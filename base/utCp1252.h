#pragma once
// Widening of Windows-1252 bytes, the narrow text that enters JSON values.

// The character of a Windows-1252 byte; the five unassigned bytes keep their own code.
char16_t WidenCp1252(char byte);
// Widens at most capacity - 1 bytes of text into destination and ends it with 0; gives the number of
// characters written. A null text counts as empty; capacity 0 writes nothing.
int WidenCp1252Text(char16_t* destination, const char* text, int capacity);
