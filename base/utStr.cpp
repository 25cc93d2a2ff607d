/*
 * Implements a UTF-16 string that owns one heap buffer. Most changes of the text build a complete
 * new buffer and pass it to Adopt, which installs it and only then frees the old one, so the
 * source text may lie inside the string being changed. MakeLowerAscii and MakeLetterWords instead
 * write in place, as the length stays the same. HtmlEscape, StripTags and JsEscape share Rewrite,
 * which collects its result separately and assigns it at the end. A pointer from GetBuffer must
 * not be kept across a change.
 */
#include "base/utStr.h"

#include <cstdarg>
#include <string>
#include <utility>

#include "base/utFormat.h"
#include "base/utMem.h"
#include "base/utStrTools.h"

using namespace utstr_detail;

utStr_C::utStr_C(const char16_t* text) {
  // Null or empty text allocates nothing; GetBuffer still returns "" for such a string.
  if (text && *text) Assign(text);
}

utStr_C::utStr_C(const char* text) {
  int n = static_cast<int>(StrLenSafe(text));
  if (n == 0) return;
  char16_t* buffer = AllocWideChars(n);
  if (!buffer) return;
  // Each byte becomes exactly one character, so multi-byte sequences are not combined.
  for (int i = 0; i < n; ++i) buffer[i] = WidenChar(text[i]);
  buffer[n] = 0;
  Adopt(buffer, n);
}

utStr_C::utStr_C(const utStr_C& other) { Assign(other); }

void utStr_C::Empty() { Adopt(nullptr, 0); }

void utStr_C::Swap(utStr_C& other) {
  std::swap(fBuffer, other.fBuffer);
  std::swap(fLength, other.fLength);
}

void utStr_C::Adopt(char16_t* buffer, int length) {
  char16_t* old = fBuffer;
  fBuffer = buffer;
  // A null buffer forces the length to 0, so a failed allocation leaves an empty string and not a
  // length without text.
  fLength = buffer ? length : 0;
  MemFree(old);
}

const char16_t* utStr_C::GetBuffer() const { return fLength > 0 ? fBuffer : u""; }

char16_t utStr_C::GetAt(int index) const { return ClampedAt(fBuffer, fLength, index); }

void utStr_C::Reserve(int n, bool keep) {
  if (n < 0) n = 0;
  char16_t* buffer = AllocWideChars(n);
  // Text is carried over only when keep is set and it is shorter than n: "abc" survives n = 4 but
  // not n = 3. Otherwise the length becomes 0.
  bool kept = buffer && keep && fBuffer && fLength < n;
  // The extra character is the terminator.
  if (kept) std::char_traits<char16_t>::copy(buffer, fBuffer, fLength + 1);
  Adopt(buffer, kept ? fLength : 0);
}

utStr_C& utStr_C::Assign(const char16_t* text) {
  return AssignCount(text ? text : u"", static_cast<int>(WcsLenSafe(text)));
}

utStr_C& utStr_C::Assign(const utStr_C& other) {
  if (&other == this) return *this;
  if (other.fLength == 0) {
    Empty();
    return *this;
  }
  return AssignCount(other.fBuffer, other.fLength);
}

utStr_C& utStr_C::AssignCount(const char16_t* text, int n) {
  // Counting ends at n characters or at the first terminator, whichever comes first. Null text or
  // a negative n gives length 0.
  size_t length = 0;
  while (text && static_cast<int>(length) < n && text[length]) ++length;
  // An empty assignment keeps a buffer of one terminator.
  Adopt(NewText(text ? text : u"", length), static_cast<int>(length));
  return *this;
}

void utStr_C::AppendChar(char16_t c) {
  if (c == 0) return;
  char16_t text[2] = {c, 0};
  Append(text);
}

// The new buffer is complete before the old one goes, so the text may be this string's own.
void utStr_C::Append(const char16_t* text) {
  size_t n = WcsLenSafe(text);
  if (n == 0) return;
  char16_t* buffer = Joined(GetBuffer(), static_cast<size_t>(fLength), text, n);
  // When the joined buffer cannot be made the old text stays, unlike in AssignCount, where the
  // string becomes empty.
  if (buffer) Adopt(buffer, fLength + static_cast<int>(n));
}

void utStr_C::Append(const utStr_C& other) { Append(other.GetBuffer()); }

int utStr_C::Format(const char16_t* format, ...) {
  // The result is built apart from the string, so an argument may point to this string's own text.
  std::u16string text;
  va_list args;
  va_start(args, format);
  utFormatV(text, format, args);
  va_end(args);
  Assign(text.c_str());
  return fLength;
}

void utStr_C::Mid(utStr_C& out, int start, int count) const {
  if (!MidRange(fLength, start, count)) {
    out.Empty();
    return;
  }
  // out may be this same string, because AssignCount copies the range before the old buffer is
  // freed.
  out.AssignCount(fBuffer + start, count);
}

int utStr_C::Find(const char16_t* text, int start) const {
  return FindFrom(GetBuffer(), fLength, text, start);
}

void utStr_C::Replace(const char16_t* find, const char16_t* with) {
  // An empty search text would match without moving forward, and the loop below would never end.
  if (!find || !*find || fLength == 0) return;
  std::u16string_view text(fBuffer, fLength), pattern(find);
  std::u16string result;
  size_t from = 0, found = 0;
  // Searching goes on in the old text behind each match, so inserted text is never searched.
  // Replacing "aa" with "b" in "aaa" gives "ba".
  for (size_t at; (at = text.find(pattern, from)) != text.npos; from = at + pattern.size(), ++found) {
    result.append(text.substr(from, at - from));
    result.append(with ? with : u"");
  }
  // Without a match the buffer is left alone, so pointers to it stay valid.
  if (found == 0) return;
  result.append(text.substr(from));
  if (result.empty()) Empty();
  else Adopt(NewText(result.data(), result.size()), static_cast<int>(result.size()));
}

int utStr_C::Tokenize(char16_t*** out, const char16_t* delimiters) const {
  return utstr_detail::Tokenize(GetBuffer(), fLength, delimiters, out);
}

void utStr_C::FreeTokens(char16_t*** array) { utstr_detail::FreeTokens(array); }

void utStr_C::TrimLeft(char16_t c) { TrimSides(c, true, false); }
void utStr_C::TrimRight(char16_t c) { TrimSides(c, false, true); }
void utStr_C::Trim(char16_t c) { TrimSides(c, true, true); }

void utStr_C::TrimSides(char16_t c, bool left, bool right) {
  int start, end;
  TrimBounds(fBuffer, fLength, left, right, [c](char16_t x) { return x == c; }, start, end);
  // An empty range means that nothing is left after trimming. When nothing was trimmed, no new
  // buffer is made.
  if (start == end) Empty();
  else if (end - start < fLength) AssignCount(fBuffer + start, end - start);
}

void utStr_C::MakeLowerAscii() {
  for (int i = 0; i < fLength; ++i) fBuffer[i] = ToLowerAsciiW(fBuffer[i]);
}

void utStr_C::MakeLetterWords() {
  for (int i = 0; i < fLength; ++i) fBuffer[i] = FoldToLetterOrSpace(fBuffer[i]);
}

namespace {

// Rewrites the text through `escape`, which appends the replacement of one character. The string
// changes only when it holds one of the characters in `special` and the result is not empty.
template <class Escape>
void Rewrite(utStr_C& text, const char16_t* special, Escape escape) {
  std::u16string_view view(text.GetBuffer(), text.GetLength());
  // Text without a special character returns here, with no allocation and its buffer unchanged.
  if (view.find_first_of(special) == view.npos) return;
  std::u16string result;
  for (char16_t c : view) escape(result, c);
  if (!result.empty()) text.Assign(result.c_str());
}

}  // namespace

void utStr_C::HtmlEscape() {
  Rewrite(*this, u"\n<>\r", [](std::u16string& out, char16_t c) {
    switch (c) {
      case u'\n': out += u"<br />"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      // Dropping the carriage return makes "\r\n" a single "<br />".
      case u'\r': break;
      default: out += c;
    }
  });
}

void utStr_C::StripTags() {
  bool inTag = false;
  // inTag is captured by reference because it must last from one character to the next. "a<b>c"
  // becomes "a", a line break and "c"; text without ">" is left whole, even after a "<".
  Rewrite(*this, u">", [&inTag](std::u16string& out, char16_t c) {
    if (c == u'<') inTag = true;
    else if (c == u'>') { inTag = false; out += u"\r\n"; }
    else if (!inTag) out += c;
  });
}

void utStr_C::JsEscape() {
  // The order matters: a trailing "\r\n" disappears completely, while for "\n\r" only the "\r" is
  // trimmed and the line feed is escaped below.
  TrimRight(u'\n');
  TrimRight(u'\r');
  // "<" and ">" as escapes, so no "</script>" or "]]>" can end the script block that holds the string;
  // U+2028 and U+2029 end a line inside older script strings.
  Rewrite(*this, u"\t\n\r\"'\\<>\u2028\u2029", [](std::u16string& out, char16_t c) {
    switch (c) {
      case u'\t': out += u"\\t"; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'<': out += u"\\u003C"; break;
      case u'>': out += u"\\u003E"; break;
      case u'\u2028': out += u"\\u2028"; break;
      case u'\u2029': out += u"\\u2029"; break;
      case u'"': case u'\'': case u'\\': out += u'\\'; out += c; break;
      default: out += c;
    }
  });
}

int utStr_C::ToInt() const { return WtoiSafe(GetBuffer()); }
