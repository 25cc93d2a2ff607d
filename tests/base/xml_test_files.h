#pragma once
// Writing XML test documents in the encodings the parsers read.
#include <filesystem>
#include <string>

#include "tests/support/test_env.h"

namespace xmltest {

// The text as UTF-16LE bytes, after the mark FF FE unless told otherwise.
inline std::string Utf16Bytes(const std::u16string& text, bool mark = true) {
  std::string bytes = mark ? std::string("\xFF\xFE") : std::string();
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// A file in a fresh folder holding the bytes; its path as the parsers take it.
inline std::u16string WriteDoc(const std::string& bytes, const std::string& name = "doc.xml") {
  std::filesystem::path file = vztest::MakeTempDir("xml") / name;
  vztest::WriteFileBytes(file, bytes);
  return file.u16string();
}

inline std::u16string WriteUtf16Doc(const std::u16string& text) { return WriteDoc(Utf16Bytes(text)); }

}  // namespace xmltest
