// The pieces of a message or URL between its colons, as the string tokenizer splits them.
#pragma once

#include <string>
#include <vector>

#include "base/utStr.h"

inline std::vector<std::u16string> SplitAtColons(const std::u16string& url) {
  std::vector<std::u16string> pieces;
  char16_t** tokens = nullptr;
  const int count = utStr_C(url.c_str()).Tokenize(&tokens, u":");
  for (int i = 0; i < count; ++i) pieces.emplace_back(tokens[i]);
  utStr_C::FreeTokens(&tokens);
  return pieces;
}
