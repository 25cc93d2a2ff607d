/*
 * Implements a growable int array and a byte string that owns one heap buffer together with its
 * length. Methods that change a string's length build the new text in a fresh buffer and hand it
 * to Adopt, the one place where buffer and length are set. When that allocation fails, the old
 * text stays as it was. Searching, slicing and trimming go by the stored length through the shared
 * templates, while Split first records token bounds in two int arrays and then allocates the
 * tokens.
 */
#include "base/utStrA.h"

#include <cstdarg>
#include <cstring>
#include <new>
#include <string>

#include "base/utFormat.h"
#include "base/utMem.h"
#include "base/utStrTools.h"

using namespace utstr_detail;

// ---- utIntArray_C ----

utIntArray_C::utIntArray_C(int capacity)
    : fInitialCapacity(capacity > 0 ? capacity : 0), fCapacity(fInitialCapacity) {
  if (fCapacity > 0) fItems = static_cast<int*>(MemAlloc(fCapacity * sizeof(int), true));
  // Without memory the capacity drops to 0, so Fill writes nothing and At allocates on first use.
  if (!fItems) fCapacity = 0;
}

utIntArray_C::~utIntArray_C() { MemFree(fItems); }

void utIntArray_C::Fill(int value) {
  for (int i = 0; i < fCapacity; ++i) fItems[i] = value;
  fSize = fCapacity;
}

// With 8 slots, At(8) reallocates to 16 and zeroes slots 8 to 15. The returned reference holds
// until a later call grows the array, since the items may move.
int& utIntArray_C::At(int i) {
  if (i < 0) i = 0;
  if (i >= fCapacity) {
    int capacity = i == 0 ? 1 : 2 * i;
    auto* items = static_cast<int*>(MemRealloc(fItems, capacity * sizeof(int), false));
    if (!items) throw std::bad_alloc();
    for (int k = fCapacity; k < capacity; ++k) items[k] = 0;
    fItems = items;
    fCapacity = capacity;
  }
  if (fSize < i + 1) fSize = i + 1;
  return fItems[i];
}

// ---- utStrA_C ----

utStrA_C::utStrA_C(const char* text) {
  if (text && *text) Assign(text);
}

utStrA_C::utStrA_C(const char16_t* text) {
  std::string narrow;
  for (const char16_t* p = text; p && *p; ++p) narrow.push_back(NarrowChar(*p));
  if (!narrow.empty()) Adopt(NewText(narrow.data(), narrow.size()), static_cast<int>(narrow.size()));
}

utStrA_C::utStrA_C(const char* source, int offset, int count, bool raw) {
  if (!source || count <= 0) return;
  if (offset < 0) offset = 0;
  // A raw slice is not measured, so the caller must supply offset + count readable bytes.
  // Otherwise "GPGGA" with offset 3 and count 10 is cut to the 2 bytes "GA".
  if (!raw) {
    int length = static_cast<int>(std::strlen(source));
    if (offset >= length) return;
    if (count > length - offset) count = length - offset;
  }
  Adopt(NewText(source + offset, static_cast<size_t>(count)), count);
}

utStrA_C::utStrA_C(const utStrA_C& other) { Assign(other); }

void utStrA_C::Empty() { Adopt(nullptr, 0); }

// Takes ownership of buffer, which MemFree must be able to release. A null buffer forces the
// length to 0, so a length above 0 implies a buffer.
void utStrA_C::Adopt(char* buffer, int length) {
  char* old = fBuffer;
  fBuffer = buffer;
  fLength = buffer ? length : 0;
  MemFree(old);
}

// Goes by the length, so after a Reserve that kept no text this gives the literal "" and not the
// reserved buffer.
const char* utStrA_C::GetBuffer() const { return fLength > 0 ? fBuffer : ""; }

char utStrA_C::GetAt(int index) const { return ClampedAt(fBuffer, fLength, index); }

bool utStrA_C::Reserve(int n, bool keep) {
  char* buffer = AllocChars(n < 0 ? 0 : static_cast<size_t>(n));
  if (!buffer) return false;
  // The text must be shorter than n: at length 5, n = 6 keeps it and n = 5 drops it.
  bool kept = keep && fBuffer && fLength < n;
  if (kept) std::memcpy(buffer, fBuffer, static_cast<size_t>(fLength) + 1);
  Adopt(buffer, kept ? fLength : 0);
  return true;
}

utStrA_C& utStrA_C::Assign(const char* text) {
  size_t n = StrLenSafe(text);
  char* buffer = NewText(text ? text : "", n);
  if (buffer) Adopt(buffer, static_cast<int>(n));
  return *this;
}

utStrA_C& utStrA_C::Assign(const utStrA_C& other) {
  if (&other == this) return *this;
  if (other.fLength == 0) {
    Empty();
    return *this;
  }
  char* buffer = NewText(other.fBuffer, static_cast<size_t>(other.fLength));
  if (buffer) Adopt(buffer, other.fLength);
  return *this;
}

void utStrA_C::AppendChar(char c) {
  if (c == 0) return;
  char text[2] = {c, 0};
  Append(text);
}

// The new buffer is complete before the old one goes, so the text may be this string's own.
void utStrA_C::Append(const char* text) {
  size_t n = StrLenSafe(text);
  if (n == 0) return;
  char* buffer = Joined(GetBuffer(), static_cast<size_t>(fLength), text, n);
  if (buffer) Adopt(buffer, fLength + static_cast<int>(n));
}

void utStrA_C::Append(const utStrA_C& other) { Append(other.GetBuffer()); }

// The result is complete in a separate string before Assign replaces the buffer, so arguments may
// point into this string.
int utStrA_C::Format(const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  utFormatV(text, format, args);
  va_end(args);
  Assign(text.c_str());
  return fLength;
}

utStrA_C utStrA_C::Concat(const char* text) const {
  utStrA_C result(*this);
  result.Append(text);
  return result;
}

utStrA_C utStrA_C::Concat(const utStrA_C& other) const {
  utStrA_C result(*this);
  result.Append(other);
  return result;
}

// MidRange adjusts start and count in place. out may be this string, as TrimSides relies on,
// because the copy is made before Adopt frees the old buffer.
void utStrA_C::Mid(utStrA_C& out, int start, int count) const {
  if (!MidRange(fLength, start, count)) {
    out.Empty();
    return;
  }
  char* buffer = NewText(fBuffer + start, static_cast<size_t>(count));
  if (buffer) out.Adopt(buffer, count);
}

int utStrA_C::Find(const char* text, int start) const {
  return FindFrom(GetBuffer(), fLength, text, start);
}

int utStrA_C::Find(const utStrA_C& other, int start) const {
  if (other.fLength == 0) return -1;
  return FindFrom(GetBuffer(), fLength, other.fBuffer, start);
}

int utStrA_C::FindChar(char c, int start) const {
  char text[2] = {c, 0};
  return c == 0 ? -1 : Find(text, start);
}

int utStrA_C::Tokenize(char*** out, const char* delimiters) const {
  // Qualified because the plain name would find this member instead of the shared template.
  return utstr_detail::Tokenize(GetBuffer(), fLength, delimiters, out);
}

int utStrA_C::Split(char*** out, char separator) const {
  if (out) *out = nullptr;
  if (!out || fLength == 0 || separator == 0) return 0;
  int i = 0;
  while (i < fLength && fBuffer[i] == separator) ++i;
  if (i == fLength) return 0;

  // Token k spans [starts[k], ends[k]).
  utIntArray_C starts(8), ends(8);
  int count = 0;
  // "a,,b," with a comma gives the bounds [0,1), [3,4) and [5,5), hence "a", "b" and an empty last
  // token.
  for (;; ++count) {
    starts.At(count) = i;
    while (i < fLength && fBuffer[i] != separator) ++i;
    ends.At(count) = i;
    if (i == fLength) break;
    while (i < fLength && fBuffer[i] == separator) ++i;
  }
  // The break skips the loop's own increment, so the last token is counted here.
  ++count;

  // The extra zeroed slot is the null that ends the array for FreeSplit.
  auto** tokens = static_cast<char**>(MemAlloc((count + 1) * sizeof(char*), true));
  if (!tokens) return 0;
  for (int k = 0; k < count; ++k)
    tokens[k] = NewText(fBuffer + starts.At(k), static_cast<size_t>(ends.At(k) - starts.At(k)));
  *out = tokens;
  return count;
}

void utStrA_C::FreeSplit(char*** array) { utstr_detail::FreeTokens(array); }

void utStrA_C::TrimLeft() { TrimSides(true, false); }
void utStrA_C::TrimRight() { TrimSides(false, true); }
void utStrA_C::Trim() { TrimSides(true, true); }

void utStrA_C::TrimSides(bool left, bool right) {
  int start, end;
  // The signed cast fixes the result whatever the platform's char is: 0xE9 becomes -23 and counts
  // as blank.
  auto blank = [](char c) { return static_cast<signed char>(c) <= 32; };
  TrimBounds(fBuffer, fLength, left, right, blank, start, end);
  // Needed before Mid, which reads a count of 0 as "the rest" and would bring back an all-blank
  // text.
  if (start == end) Empty();
  else if (end - start < fLength) Mid(*this, start, end - start);
}

void utStrA_C::MakeLowerAscii() {
  for (int i = 0; i < fLength; ++i)
    if (fBuffer[i] >= 'A' && fBuffer[i] <= 'Z') fBuffer[i] = static_cast<char>(fBuffer[i] + 32);
}

void utStrA_C::KeepLetters(bool lettersOnly) {
  std::string kept;
  for (int i = 0; i < fLength; ++i) {
    char c = fBuffer[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter || (!lettersOnly && (c == ' ' || c == '\t'))) kept.push_back(c);
  }
  if (kept.empty()) Empty();
  else Assign(kept.c_str());
}

bool utStrA_C::IsGreater(const utStrA_C& other) const {
  if (fLength == 0) return false;
  if (other.fLength == 0) return true;
  // strcmp compares bytes as unsigned and not by numeric value: "9" is greater than "10".
  return std::strcmp(fBuffer, other.fBuffer) > 0;
}

bool utStrA_C::IsInteger() const {
  if (fLength == 0) return false;
  char first = fBuffer[0];
  if (first != '+' && first != '-' && !IsDigitA(first)) return false;
  for (int i = 1; i < fLength; ++i)
    if (!IsDigitA(fBuffer[i])) return false;
  return true;
}

int utStrA_C::ToInt() const { return AtoiSafe(GetBuffer()); }
