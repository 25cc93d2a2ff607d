// What the writer tests share: instants, the text a writer built, and the files it wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "base/utTime.h"
#include "base/utUnicode.h"
#include "base/utWStrBuf.h"

inline utTime_S At(std::int64_t seconds, int ms = 0) {
  utTime_S t{};
  t.SetFromUnixTime(seconds, ms);
  return t;
}

inline std::string Narrow(const utWStrBuf_C& text) {
  return Utf16ToUtf8(std::u16string_view(text.fItems, text.fCount));
}

inline std::u16string U16(const std::filesystem::path& path) { return Utf8ToUtf16(path.string()); }

inline std::string ReadFile(const std::u16string& path) {
  std::ifstream in(std::filesystem::path(Utf16ToUtf8(path)), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
