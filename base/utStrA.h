#pragma once
// utStrA_C: the narrow twin of utStr_C, used to build and parse serial sentences; utIntArray_C: the
// small growable int array behind utStrA_C::Split. A null text argument counts as "".
#include <cstdint>

class utIntArray_C {
 public:
  explicit utIntArray_C(int capacity);
  ~utIntArray_C();
  utIntArray_C(const utIntArray_C&) = delete;
  utIntArray_C& operator=(const utIntArray_C&) = delete;

  // Sets every slot of the capacity; the size becomes the capacity.
  void Fill(int value);
  void Clear() { fSize = 0; }
  // Slot i, growing to 2i slots (1 for i = 0) when i is beyond the capacity; the size covers i.
  int& At(int i);
  int GetSize() const { return fSize; }

 private:
  int* fItems = nullptr;
  int32_t fSize = 0;
  int32_t fInitialCapacity;
  int32_t fCapacity;
};

class utStrA_C {
 public:
  utStrA_C() = default;
  utStrA_C(const char* text);
  // Accented Latin-1 letters folded, then the low 8 bits of each unit.
  explicit utStrA_C(const char16_t* text);
  // A slice: raw copies exactly count bytes from source + offset (zeros included); otherwise offset
  // and count are clamped to the C length of source. A count of 0 gives an empty string.
  utStrA_C(const char* source, int offset, int count, bool raw);
  utStrA_C(const utStrA_C& other);
  utStrA_C& operator=(const utStrA_C& other) { return Assign(other); }
  ~utStrA_C() { Empty(); }

  void Empty();
  int GetLength() const { return fLength; }
  const char* GetBuffer() const;
  char GetAt(int index) const;
  // Exactly n + 1 zeroed bytes; with keep and a current length below n the text is carried over
  // and keeps its length, else the length becomes 0. A failed allocation changes nothing.
  bool Reserve(int n, bool keep);

  utStrA_C& Assign(const char* text);
  utStrA_C& Assign(const utStrA_C& other);
  void AppendChar(char c);
  void Append(const char* text);
  void Append(const utStrA_C& other);
  // Replaces the content with the formatted text (see utFormat.h); returns the new length.
  int Format(const char* format, ...);
  utStrA_C Concat(const char* text) const;
  utStrA_C Concat(const utStrA_C& other) const;

  void Mid(utStrA_C& out, int start, int count) const;
  int Find(const char* text, int start = 0) const;
  int Find(const utStrA_C& other, int start = 0) const;
  int FindChar(char c, int start = 0) const;
  int Tokenize(char*** out, const char* delimiters) const;
  // Splits at the separator (a run of separators ends one token); the text after the last run is
  // the last token, empty when the string ends with separators. Returns the token count; no array
  // is made for an empty string, a separator of 0 or a string of separators only.
  int Split(char*** out, char separator) const;
  static void FreeSplit(char*** array);

  // Drop leading/trailing bytes whose signed value is at most 32 (controls, blank, 0x80..0xFF).
  void TrimLeft();
  void TrimRight();
  void Trim();
  void MakeLowerAscii();
  // Keeps a..z and A..Z, and also blank and tab unless lettersOnly.
  void KeepLetters(bool lettersOnly);

  // False when empty; true when only the other is empty; else a byte-wise greater-than.
  bool IsGreater(const utStrA_C& other) const;
  // Not empty, first "+", "-" or a digit, then only digits.
  bool IsInteger() const;
  int ToInt() const;

 private:
  void TrimSides(bool left, bool right);
  void Adopt(char* buffer, int length);

  char* fBuffer = nullptr;
  int32_t fLength = 0;
};
