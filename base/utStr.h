#pragma once
// utStr_C: the wide string of the library (UTF-16 units). A value class with an exact-size heap
// buffer: length 0 is the empty string, which may have no buffer at all; GetBuffer never gives null.
// A null text argument counts as the empty text everywhere.
#include <cstdint>

class utStr_C {
 public:
  utStr_C() = default;
  utStr_C(const char16_t* text);
  // Each byte becomes the character of the same code 0..255.
  explicit utStr_C(const char* text);
  utStr_C(const utStr_C& other);
  utStr_C& operator=(const utStr_C& other) { return Assign(other); }
  ~utStr_C() { Empty(); }

  void Empty();
  // Exchanges the texts of the two strings without copying them.
  void Swap(utStr_C& other);
  int GetLength() const { return fLength; }
  // The text, or "" when empty.
  const char16_t* GetBuffer() const;
  // The character at the index clamped to 0..length-1; 0 when empty.
  char16_t GetAt(int index) const;
  // Replaces the buffer by one of exactly n + 1 units (first unit 0); with keep and a current length
  // below n the text is carried over; the length becomes that of the kept text, else 0.
  void Reserve(int n, bool keep);

  utStr_C& Assign(const char16_t* text);
  utStr_C& Assign(const utStr_C& other);
  // The first n characters of text (fewer when it ends earlier).
  utStr_C& AssignCount(const char16_t* text, int n);
  void AppendChar(char16_t c);
  void Append(const char16_t* text);
  void Append(const utStr_C& other);
  // Replaces the content with the formatted text (see utFormat.h); returns the new length.
  int Format(const char16_t* format, ...);

  // out receives count characters from start; a count below 1 or past the end means the rest.
  void Mid(utStr_C& out, int start, int count) const;
  // Index of the first occurrence at or after start; -1 when absent or either text is empty.
  int Find(const char16_t* text, int start = 0) const;
  // Replaces every occurrence of find, scanning left to right without overlaps.
  void Replace(const char16_t* find, const char16_t* with);
  // Splits at runs of delimiter characters into a new null-terminated array of new texts (at most
  // 4095 tokens); returns the token count. No array is made for an empty string or delimiter set.
  int Tokenize(char16_t*** out, const char16_t* delimiters) const;
  static void FreeTokens(char16_t*** array);

  void TrimLeft(char16_t c);
  void TrimRight(char16_t c);
  void Trim(char16_t c);
  void MakeLowerAscii();
  void MakeLetterWords();
  void HtmlEscape();
  void StripTags();
  void JsEscape();
  // The leading decimal integer; 0 when empty.
  int ToInt() const;

  // Paths (utPath.cpp). The separator is "/".
  // Appends name and a separator; returns the text.
  const char16_t* AppendDir(const char16_t* name);
  const char16_t* AppendFileName(const char16_t* name);
  // Mode 0 adds a trailing separator when missing, mode 1 removes one; other modes do nothing.
  void SetTrailingBackslash(int mode);
  bool IsExistingFile() const;
  bool IsExistingDir() const;

 private:
  void TrimSides(char16_t c, bool left, bool right);
  // Takes over a new buffer of the given length (or none), freeing the old one afterwards, so that
  // an argument pointing into the old buffer stays readable while the new one is built.
  void Adopt(char16_t* buffer, int length);

  char16_t* fBuffer = nullptr;
  int32_t fLength = 0;
};
