#pragma once
// The lowest layer of the library: heap blocks, C texts and single characters. Unlike the C library
// calls they wrap, these accept a null text or block and treat it as empty (or do nothing).
// Wide text is UTF-16 in char16_t.
#include <locale.h>

#include <cstddef>
#include <cstdint>

// ---- characters and conversions ----

char16_t ToLowerAsciiW(char16_t c);
bool IsDigitW(char16_t c);
bool IsDigitA(char c);
// Folds the accented Latin-1 letters to their base letter; every other code is returned unchanged.
char16_t FoldLatin1Accent(char16_t c);
// FoldLatin1Accent, then A..Z to a..z, then everything that is not a..z becomes a blank.
char16_t FoldToLetterOrSpace(char16_t c);
// FoldLatin1Accent, then the low 8 bits.
char NarrowChar(char16_t c);
// The character whose code is the byte's value 0..255.
char16_t WidenChar(char c);

// The conversions below hand out a per-thread buffer that grows as needed; a result stays valid
// until the next call on the same thread of a function sharing that buffer, so copy it at once.
// NarrowToWideStatic and FoldAccentsStatic share one buffer. A null text gives "".
const char* WideToNarrowStatic(const char16_t* text);
const char16_t* NarrowToWideStatic(const char* text);
const char16_t* FoldAccentsStatic(const char16_t* text);

// ---- memory ----

// Null for size 0 or when the heap is exhausted; zero-filled when zero is set.
void* MemAlloc(size_t size, bool zero);
// A null block allocates; size 0 frees the block and gives null; grown bytes are not cleared.
void* MemRealloc(void* block, size_t size, bool zero);
void* MemSetSafe(void* block, int value, size_t size);
void* MemCopySafe(void* destination, const void* source, size_t size);
void MemFree(void* block);
// n + 1 units, only the first set to 0; null when the heap is exhausted or n + 1 units do not fit
// in a size_t byte count.
char16_t* AllocWideChars(size_t n);
// n + 1 zeroed bytes.
char* AllocChars(size_t n);

// ---- C texts ----

char* StrDup(const char* text);
char16_t* WcsDup(const char16_t* text);
char* StrCpySafe(char* destination, const char* source);
char16_t* WcsCpySafe(char16_t* destination, const char16_t* source);
char* StrNCpySafe(char* destination, const char* source, size_t n);
// Pads with zeros up to n like wcsncpy; a null source or n = 0 makes the destination "".
char16_t* WcsNCpySafe(char16_t* destination, const char16_t* source, size_t n);
// A null source makes the destination "" (its content is dropped).
char16_t* WcsCatSafe(char16_t* destination, const char16_t* source);
char16_t* WcsNCatSafe(char16_t* destination, const char16_t* source, size_t n);
size_t StrLenSafe(const char* text);
size_t WcsLenSafe(const char16_t* text);

// Leading number in the C locale, whatever the process locale; 0 for null. Integers out of range
// give the nearest int.
int AtoiSafe(const char* text);
double AtofSafe(const char* text);
int WtoiSafe(const char16_t* text);
double WtofSafe(const char16_t* text);

// First position of c (never the terminator); null when absent or the text is null.
const char* StrFindChar(const char* text, char c);
const char16_t* WcsFindChar(const char16_t* text, char16_t c);
// Walks back from `from` to the first character of text; the first position holding c, else null.
const char* StrFindCharBack(const char* text, const char* from, char c);
const char16_t* WcsFindCharBack(const char16_t* text, const char16_t* from, char16_t c);
// First (last) occurrence of the pattern; null when either is null or empty.
const char* StrFindStr(const char* text, const char* pattern);
const char16_t* WcsFindStr(const char16_t* text, const char16_t* pattern);
const char* StrFindStrBack(const char* text, const char* pattern);
const char16_t* WcsFindStrBack(const char16_t* text, const char16_t* pattern);
// First character whose signed byte value is above 32 (nonBlank) or at most 32; null when none.
const char* StrFindBlank(const char* text, bool nonBlank);

// True only when both are non-null and equal (two nulls are not equal).
bool StrEqual(const char* a, const char* b);
bool WcsEqual(const char16_t* a, const char16_t* b, bool ignoreCase);

inline uint8_t LowByte(uint32_t value) { return static_cast<uint8_t>(value & 0xFF); }
inline uint16_t LowWord(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

// The C locale, for number conversions (strtod_l and the like) that must not follow the process locale.
locale_t utCLocale();
