// The trace switches are texts under the current user's key "SOFTWARE\Corvane", read afresh on every
// call so that a switch changed while an operation runs counts from the next trace line.
#include "platform/registry.h"
#include "sdk/DebugTrace.h"

namespace vellix {

bool ReadTraceSwitchText(std::u16string_view name, std::u16string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Corvane", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const std::u16string valueName(name);
  DWORD type = 0, bytes = 0;
  bool found = RegQueryValueExW(key, valueName.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
               type == REG_SZ;
  if (found) {
    std::u16string units(bytes / sizeof(char16_t), u'\0');
    found = RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(units.data()),
                             &bytes) == ERROR_SUCCESS;
    text.assign(units.c_str());  // up to the terminator the value was stored with
  }
  RegCloseKey(key);
  return found;
}

}  // namespace vellix
