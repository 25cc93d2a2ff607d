/*
 * Opens the key with only the access a call needs and closes it before returning, so no handle
 * outlives a call.
 */
#include "base/RegistryText.h"

#include <algorithm>

std::optional<std::u16string> ReadRegistryText(HKEY root, const std::u16string& path, const std::u16string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
  std::optional<std::u16string> value;
  DWORD type = 0, bytes = 0;
  // Without a buffer this query yields only the type and the size in bytes.
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ) {
    std::u16string text(bytes / sizeof(char16_t), u'\0');
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) ==
        ERROR_SUCCESS) {
      // Stored data may lack a terminator: find then gives npos and min keeps the whole text. "ab"
      // with its NUL arrives as 3 units and is cut to 2.
      text.resize(std::min(text.find(u'\0'), text.size()));
      value = std::move(text);
    }
  }
  RegCloseKey(key);
  return value;
}

bool WriteRegistryText(HKEY root, const std::u16string& path, const std::u16string& name, const std::u16string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  // The size is in bytes and includes the terminator: "abc" takes 8.
  const bool written = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                      DWORD((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
  RegCloseKey(key);
  return written;
}
