#pragma once
// The bytes of a UTF-16LE text file, to compare files written by the library with their expected form.
#include <string>
#include <string_view>

namespace vztest {

inline std::string Utf16LeBytes(std::u16string_view text, bool withMark = true) {
  std::string bytes = withMark ? "\xFF\xFE" : "";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

}  // namespace vztest
