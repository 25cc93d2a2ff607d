#pragma once
// Algorithms that the wide and the narrow string share; internal to the string classes.
#include <string>
#include <string_view>

#include "base/utMem.h"

namespace utstr_detail {

template <class C>
C* NewText(const C* text, size_t n) {
  C* copy;
  if constexpr (sizeof(C) == 1) copy = AllocChars(n);
  else copy = AllocWideChars(n);
  if (copy) {
    std::char_traits<C>::copy(copy, text, n);
    copy[n] = 0;
  }
  return copy;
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
