#pragma once
// One text value of the registry, read and written whole: the settings of the service, the exports and
// the modems all keep plain REG_SZ texts.
#include <optional>
#include <string>

#include "platform/registry.h"

// The REG_SZ value `name` of `root`\`path`, cut at its first NUL; nothing when the key or the value is
// missing, is of another type or cannot be read.
std::optional<std::u16string> ReadRegistryText(HKEY root, const std::u16string& path, const std::u16string& name);

// Stores `text` as the REG_SZ value `name`, creating the key when missing; false when nothing was written.
bool WriteRegistryText(HKEY root, const std::u16string& path, const std::u16string& name, const std::u16string& text);
