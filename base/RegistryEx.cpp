/*
 * Reads and writes values directly through one current key handle, with no cache. The open methods
 * replace that handle through UseKey, and nearly every operation passes its outcome through
 * Record, so that result, type and size of the last call can be looked up afterwards. Lists,
 * arrays, rectangles and points are turned into archive bytes and stored as REG_BINARY; their
 * readers fetch the bytes with Query and decode them. Enumeration opens a handle of its own and
 * leaves the current key in place.
 */
#include "base/RegistryEx.h"

#include <algorithm>
#include <cstring>

#include "base/CollectionArchive.h"

namespace {

// Applies in both directions: WriteArchive refuses more bytes than ReadCollection can fetch.
constexpr DWORD kArchiveLimit = 4096;
constexpr DWORD kBinaryLimit = 256;
// In bytes, so ReadString takes at most 99 characters and their zero; a longer value makes it fail
// instead of being cut.
constexpr DWORD kStringLimit = 200;
// Rectangles and points both take 22 bytes; a 20-byte limit would refuse every stored point.
constexpr DWORD kShapeLimit = 30;
// Includes the closing zero. A name of 200 characters or more ends the enumeration with an error.
constexpr DWORD kNameChars = 200;
constexpr LSTATUS kErrorInvalidData = 13;  // stored data that do not load

}  // namespace

// The given handle is borrowed and is not closed here; ownership starts when UseKey installs a key
// opened by this class.
CRegistryEx::CRegistryEx(HKEY root) : fKey(root) {}

CRegistryEx::~CRegistryEx() { Close(); }

// Returns whether the call succeeded, so that a method can record its outcome and return it in one
// step.
bool CRegistryEx::Record(LSTATUS result, DWORD type, DWORD size) {
  fResult = result;
  fType = type;
  fSize = size;
  return result == ERROR_SUCCESS;
}

// Makes a newly opened key the current one, closing the one held before.
bool CRegistryEx::UseKey(LSTATUS result, HKEY key) {
  if (result != ERROR_SUCCESS) return Record(result, 0, 0);
  // The old key is closed only once the new one is open. OpenSubKey depends on this, since its
  // path is relative to the old key, and after a failure the old key stays current.
  Close();
  fKey = key;
  fOwnsKey = true;
  return Record(result, 0, 0);
}

// Unlike OpenKey, this also remembers the path, even when the open fails.
bool CRegistryEx::Open(HKEY root, const std::u16string& path) {
  fPath = path;
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &key);
  return UseKey(rc, key);
}

bool CRegistryEx::OpenKey(HKEY root, const std::u16string& subKey) {
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(root, subKey.c_str(), 0, KEY_ALL_ACCESS, &key);
  return UseKey(rc, key);
}

// Steps down from the current key: after success, later calls work on the sub-key and the parent
// handle is closed.
bool CRegistryEx::OpenSubKey(const std::u16string& subKey) {
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(fKey, subKey.c_str(), 0, KEY_ALL_ACCESS, &key);
  return UseKey(rc, key);
}

// REG_OPTION_VOLATILE keeps a newly created key in memory only, so it does not survive a restart.
// A key that already exists is opened and keeps its own kind.
bool CRegistryEx::CreateKey(HKEY root, const std::u16string& subKey) {
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                               nullptr);
  return UseKey(rc, key);
}

void CRegistryEx::Close() {
  if (fOwnsKey && fKey) RegCloseKey(fKey);
  // Keeps a second Close, such as the one in the destructor, from closing the same handle twice.
  fOwnsKey = false;
}

bool CRegistryEx::WriteValue(const std::u16string& name, DWORD type, const void* data, DWORD size) {
  return Record(RegSetValueExW(fKey, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), type, size);
}

// A value larger than the buffer is refused, not cut: with a limit of 4 an 8-byte value fails with
// ERROR_MORE_DATA, `data` ends up empty and fSize reports 8. The type is not checked here but left
// in fType for the caller.
bool CRegistryEx::Query(const std::u16string& name, std::vector<uint8_t>& data, DWORD limit) {
  data.assign(limit, 0);
  DWORD type = 0, size = limit;
  LSTATUS rc = RegQueryValueExW(fKey, name.c_str(), nullptr, &type, data.data(), &size);
  bool ok = Record(rc, type, size);
  data.resize(ok ? size : 0);
  return ok;
}

// Passes no buffer, so just type and size are fetched; both can be looked up afterwards.
bool CRegistryEx::ValueExists(const std::u16string& name) {
  DWORD type = 0, size = 0;
  LSTATUS rc = RegQueryValueExW(fKey, name.c_str(), nullptr, &type, nullptr, &size);
  return Record(rc, type, size);
}

bool CRegistryEx::WriteDword(const std::u16string& name, DWORD value) {
  return WriteValue(name, REG_DWORD, &value, sizeof value);
}

// Leaves the recorded result, type and size of the previous operation untouched; the caller gets
// the status directly.
LSTATUS CRegistryEx::WriteDwordRaw(const std::u16string& name, DWORD value) {
  return RegSetValueExW(fKey, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

bool CRegistryEx::WriteString(const std::u16string& name, const std::u16string& text) {
  return WriteValue(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

bool CRegistryEx::WriteArchive(const std::vector<uint8_t>& bytes, const std::u16string& name) {
  // Refused before the registry is touched, so a value stored earlier under this name remains.
  if (bytes.size() > kArchiveLimit) return Record(ERROR_MORE_DATA, REG_BINARY, static_cast<DWORD>(bytes.size()));
  return WriteValue(name, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
}

// The bytes depend on the element type, so a value must be read back with the reader for the same
// type.
bool CRegistryEx::WriteObject(const std::u16string& name, const std::list<std::u16string>& list) {
  return WriteArchive(ArchiveStore(list), name);
}
bool CRegistryEx::WriteObject(const std::u16string& name, const std::vector<std::u16string>& array) {
  return WriteArchive(ArchiveStore(array), name);
}
bool CRegistryEx::WriteObject(const std::u16string& name, const std::vector<uint8_t>& array) {
  return WriteArchive(ArchiveStore(array), name);
}
bool CRegistryEx::WriteObject(const std::u16string& name, const std::vector<uint16_t>& array) {
  return WriteArchive(ArchiveStore(array), name);
}
bool CRegistryEx::WriteObject(const std::u16string& name, const std::vector<uint32_t>& array) {
  return WriteArchive(ArchiveStore(array), name);
}

// Rectangles and points are five-element 32-bit arrays.
bool CRegistryEx::WriteRect(const std::u16string& name, const RegRect_S& r) {
  // The order is top, bottom, left, right and a filler, and ReadRect relies on it.
  std::vector<uint32_t> items{static_cast<uint32_t>(r.top), static_cast<uint32_t>(r.bottom),
                              static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.right), 0};
  return WriteArchive(ArchiveStore(items), name);
}

bool CRegistryEx::WritePoint(const std::u16string& name, const RegPoint_S& p) {
  std::vector<uint32_t> items{static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y), 0, 0, 0};
  return WriteArchive(ArchiveStore(items), name);
}

// The type is not checked, and a value of more than 4 bytes fails. A shorter one leaves the
// remaining bytes zero; on failure `value` is not touched.
bool CRegistryEx::ReadDword(const std::u16string& name, DWORD& value) {
  std::vector<uint8_t> data;
  if (!Query(name, data, sizeof value)) return false;
  value = 0;
  std::memcpy(&value, data.data(), data.size());
  return true;
}

bool CRegistryEx::ReadDword(const std::u16string& name, int32_t& value) {
  // Starts from the caller's number so that a failed read hands the same number back.
  DWORD number = static_cast<DWORD>(value);
  bool ok = ReadDword(name, number);
  value = static_cast<int32_t>(number);
  return ok;
}

// A 10-byte value read into 16 bytes fills the first 10 and leaves the rest alone. With a size of
// 1000, a 300-byte value still fails, because the limit is 256.
bool CRegistryEx::ReadBinary(const std::u16string& name, void* buffer, DWORD size) {
  std::vector<uint8_t> data;
  if (!Query(name, data, std::min(size, kBinaryLimit))) return false;
  std::memcpy(buffer, data.data(), data.size());
  return true;
}

bool CRegistryEx::ReadString(const std::u16string& name, std::u16string& text) {
  std::vector<uint8_t> data;
  if (!Query(name, data, kStringLimit)) return false;
  std::u16string read(data.size() / 2, u'\0');
  std::memcpy(read.data(), data.data(), read.size() * 2);
  // Cuts at the first zero; data stored without one are taken whole, since find then gives npos.
  text = read.substr(0, read.find(u'\0'));
  return true;
}

// Data that are not REG_BINARY count as success and leave the collection alone, so a caller can
// preset defaults. Binary data that do not decode fail with kErrorInvalidData, also without
// changing it.
template <typename T, typename Load>
bool CRegistryEx::ReadCollection(const std::u16string& name, T& collection, Load load, bool keepCount) {
  std::vector<uint8_t> data;
  if (!Query(name, data, kArchiveLimit)) return false;
  if (fType != REG_BINARY) return true;
  auto loaded = load(data.data(), data.size());
  if (!loaded) return Record(kErrorInvalidData, fType, fSize);
  // Taken before the assignment replaces the contents. An array of 3 keeps 3 elements: of 5 stored
  // ones the last two are dropped, and after 2 stored ones the third is zero or empty.
  size_t count = collection.size();
  collection.assign(loaded->begin(), loaded->end());
  if (keepCount) collection.resize(count);
  return true;
}

// The list takes the stored length, whatever it held before.
bool CRegistryEx::ReadStringList(const std::u16string& name, std::list<std::u16string>& list) {
  return ReadCollection(name, list, ArchiveLoadStrings, false);
}
// The caller must size the array beforehand; an empty one stays empty however many elements are
// stored.
bool CRegistryEx::ReadArray(const std::u16string& name, std::vector<std::u16string>& array) {
  return ReadCollection(name, array, ArchiveLoadStrings, true);
}
bool CRegistryEx::ReadArray(const std::u16string& name, std::vector<uint8_t>& array) {
  return ReadCollection(name, array, ArchiveLoadBytes, true);
}
bool CRegistryEx::ReadArray(const std::u16string& name, std::vector<uint16_t>& array) {
  return ReadCollection(name, array, ArchiveLoadWords, true);
}
bool CRegistryEx::ReadArray(const std::u16string& name, std::vector<uint32_t>& array) {
  return ReadCollection(name, array, ArchiveLoadDwords, true);
}

bool CRegistryEx::ReadRect(const std::u16string& name, RegRect_S& rect) {
  std::vector<uint8_t> data;
  if (!Query(name, data, kShapeLimit)) return false;
  auto items = fType == REG_BINARY ? ArchiveLoadDwords(data.data(), data.size()) : std::nullopt;
  if (items && items->size() >= 4) {
    // Puts the stored order back into the order of the structure: stored 10, 50, 20, 80 (top,
    // bottom, left, right) becomes {20, 10, 80, 50}. With another type or fewer than 4 numbers the
    // rectangle stays as it was and the result is still true.
    rect = {static_cast<int32_t>((*items)[2]), static_cast<int32_t>((*items)[0]), static_cast<int32_t>((*items)[3]),
            static_cast<int32_t>((*items)[1])};
  }
  return true;
}

bool CRegistryEx::ReadPoint(const std::u16string& name, RegPoint_S& point) {
  std::vector<uint8_t> data;
  if (!Query(name, data, kShapeLimit)) return false;
  auto items = fType == REG_BINARY ? ArchiveLoadDwords(data.data(), data.size()) : std::nullopt;
  // Two numbers are enough; the three zeros that WritePoint adds are ignored.
  if (items && items->size() >= 2) point = {static_cast<int32_t>((*items)[0]), static_cast<int32_t>((*items)[1])};
  return true;
}

bool CRegistryEx::DeleteValue(const std::u16string& name) {
  return Record(RegDeleteValueW(fKey, name.c_str()), 0, 0);
}

// Works below `root`, not the current key. RegDeleteKeyW fails while the key still has sub-keys.
bool CRegistryEx::DeleteKey(HKEY root, const std::u16string& subKey) {
  return Record(RegDeleteKeyW(root, subKey.c_str()), 0, 0);
}

bool CRegistryEx::Enumerate(const std::u16string& subKey, std::vector<std::u16string>& names, bool values) {
  HKEY key = nullptr;
  if (!Record(RegOpenKeyExW(fKey, subKey.c_str(), 0, KEY_READ, &key), 0, 0)) return false;
  // Happens only after the key is open, so a failed open leaves the caller's names as they were.
  // An error later on keeps the names found so far.
  names.clear();
  LSTATUS rc = ERROR_SUCCESS;
  for (DWORD i = 0;; ++i) {
    char16_t name[kNameChars];
    DWORD chars = kNameChars;
    rc = values ? RegEnumValueW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr)
                : RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(name, chars);
  }
  RegCloseKey(key);
  // Running out of items is the normal end of the loop and is recorded as success.
  return Record(rc == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : rc, 0, 0);
}

bool CRegistryEx::EnumSubKeys(const std::u16string& subKey, std::vector<std::u16string>& names) {
  return Enumerate(subKey, names, false);
}

bool CRegistryEx::EnumValueNames(const std::u16string& subKey, std::vector<std::u16string>& names) {
  return Enumerate(subKey, names, true);
}

// Searches depth first, a key before its sub-keys, and returns the first match as a path below
// HKEY_LOCAL_MACHINE, or an empty text when none matches.
std::u16string CRegistryEx::FindKeyByValue(const std::u16string& path, const std::u16string& valueName,
                                           const std::u16string& wanted) {
  std::u16string value;
  {
    // The inner block closes this key before the search goes deeper, so recursion does not pile up
    // open handles. If the key or value cannot be read, `value` stays empty.
    CRegistryEx key(HKEY_LOCAL_MACHINE);
    if (key.Open(HKEY_LOCAL_MACHINE, path)) key.ReadString(valueName, value);
  }
  if (RegNamesEqual(value, wanted)) return path;
  // Sub-keys are listed from the same root as the values are read.
  CRegistryEx root(HKEY_LOCAL_MACHINE);
  std::vector<std::u16string> children, grandChildren;
  root.EnumSubKeys(path, children);
  for (const std::u16string& child : children) {
    std::u16string childPath = path + u"\\" + child;
    // Only the result matters: a child whose sub-keys cannot be listed is skipped, and the names
    // in grandChildren are not used.
    if (!root.EnumSubKeys(childPath, grandChildren)) continue;
    std::u16string found = FindKeyByValue(childPath, valueName, wanted);
    if (!found.empty()) return found;
  }
  return {};
}
