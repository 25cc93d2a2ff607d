// Every occurrence of a piece of text replaced, scanning on after each replacement so a replacement
// that contains the piece is not replaced again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
  for (std::size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}
