#pragma once
// Algorithms that the wide and the narrow string share; internal to the string classes.
#include <string>
#include <string_view>

#include "base/utMem.h"

namespace utstr_detail {

// A new text of a (na units) followed by b (nb units); null when the heap is exhausted.
template <class C>
C* Joined(const C* a, size_t na, const C* b = nullptr, size_t nb = 0) {
  C* text;
  if constexpr (sizeof(C) == 1) text = AllocChars(na + nb);
  else text = AllocWideChars(na + nb);
  if (text) {
    std::char_traits<C>::copy(text, a, na);
    std::char_traits<C>::copy(text + na, b, nb);
    text[na + nb] = 0;
  }
  return text;
}

template <class C>
C* NewText(const C* text, size_t n) {
  return Joined(text, n);
}

// The character at the index clamped to the text; 0 for an empty text.
template <class C>
C ClampedAt(const C* text, int length, int index) {
  if (length == 0) return 0;
  if (index < 0) index = 0;
  if (index >= length) index = length - 1;
  return text[index];
}

// Narrows [start, end) of the text past the characters that `trimmed` accepts at either side.
template <class C, class Trimmed>
void TrimBounds(const C* text, int length, bool left, bool right, Trimmed trimmed, int& start,
                int& end) {
  start = 0;
  end = length;
  while (right && end > 0 && trimmed(text[end - 1])) --end;
  while (left && start < end && trimmed(text[start])) ++start;
}

template <class C>
bool IsIn(C c, const C* set) {
  for (; *set; ++set)
    if (*set == c) return true;
  return false;
}

// Mid's range: false when nothing is taken.
inline bool MidRange(int length, int& start, int& count) {
  if (start > length) return false;
  if (start < 0) start = 0;
  if (count < 1 || count > length - start) count = length - start;
  return count > 0;
}

// Index of pattern in text (of the given length) at or after start, or -1.
template <class C>
int FindFrom(const C* text, int length, const C* pattern, int start) {
  if (length == 0 || !pattern || !*pattern) return -1;
  if (start < 0) start = 0;
  if (start > length) return -1;
  std::basic_string_view<C> view(text, static_cast<size_t>(length));
  size_t at = view.find(pattern, static_cast<size_t>(start));
  return at == view.npos ? -1 : static_cast<int>(at);
}

// Splits at runs of delimiters into a new null-terminated array; see utStr_C::Tokenize.
template <class C>
int Tokenize(const C* text, int length, const C* delimiters, C*** out) {
  constexpr int kMaxTokens = 4095;
  if (out) *out = nullptr;
  if (length == 0 || !delimiters || !*delimiters || !out) return 0;
  auto** tokens = static_cast<C**>(MemAlloc((kMaxTokens + 1) * sizeof(C*), true));
  if (!tokens) return 0;
  int count = 0;
  for (int i = 0; i < length && count < kMaxTokens;) {
    while (i < length && IsIn(text[i], delimiters)) ++i;
    int start = i;
    while (i < length && !IsIn(text[i], delimiters)) ++i;
    if (i > start) tokens[count++] = NewText(text + start, static_cast<size_t>(i - start));
  }
  auto** fitted = static_cast<C**>(MemRealloc(tokens, (count + 1) * sizeof(C*), false));
  *out = fitted ? fitted : tokens;
  return count;
}

template <class C>
void FreeTokens(C*** array) {
  if (!array || !*array) return;
  for (C** p = *array; *p; ++p) MemFree(*p);
  MemFree(*array);
  *array = nullptr;
}

}  // namespace utstr_detail
