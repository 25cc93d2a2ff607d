#pragma once
// The binary form in which collections are stored in registry values: the element count (16-bit
// little-endian below 0xFFFF, else 0xFFFF and a 32-bit count), then the elements: bytes, 16-bit or
// 32-bit little-endian words, or texts. A text is 0xFF and the 16-bit 0xFFFE (UTF-16 follows), its
// length in characters (a byte below 0xFF; else 0xFF and 16 bits below 0xFFFE; else 0xFF, 0xFFFF and
// 32 bits), then its characters as UTF-16LE without terminator.
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

using ArchiveBytes = std::vector<uint8_t>;

ArchiveBytes ArchiveStore(const std::vector<uint8_t>& items);
ArchiveBytes ArchiveStore(const std::vector<uint16_t>& items);
ArchiveBytes ArchiveStore(const std::vector<uint32_t>& items);
ArchiveBytes ArchiveStore(const std::vector<std::u16string>& items);
ArchiveBytes ArchiveStore(const std::list<std::u16string>& items);

// Each gives the collection, or nothing when the data are damaged or shorter than they claim.
std::optional<std::vector<uint8_t>> ArchiveLoadBytes(const uint8_t* data, size_t size);
std::optional<std::vector<uint16_t>> ArchiveLoadWords(const uint8_t* data, size_t size);
std::optional<std::vector<uint32_t>> ArchiveLoadDwords(const uint8_t* data, size_t size);
std::optional<std::vector<std::u16string>> ArchiveLoadStrings(const uint8_t* data, size_t size);
