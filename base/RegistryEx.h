#pragma once
// CRegistryEx: one registry key with direct typed reads and writes of single values, collections
// stored as binary values (layouts in CollectionArchive.h), listings of sub-keys and value names,
// deletion, and a depth-first search for the key whose text value matches. Nothing is cached.
// Every operation answers true on success; on failure the registry's result code is kept.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "platform/registry.h"

struct RegRect_S {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct RegPoint_S {
  int32_t x = 0, y = 0;
};

class CRegistryEx {
 public:
  explicit CRegistryEx(HKEY root);
  virtual ~CRegistryEx();
  CRegistryEx(const CRegistryEx&) = delete;
  CRegistryEx& operator=(const CRegistryEx&) = delete;

  bool Open(HKEY root, const std::u16string& path);
  bool OpenKey(HKEY root, const std::u16string& subKey);
  bool OpenSubKey(const std::u16string& subKey);
  // Creates or opens the key; volatile keys are kept like any other by the registry here.
  bool CreateKey(HKEY root, const std::u16string& subKey);
  void Close();

  bool ValueExists(const std::u16string& name);
  bool WriteDword(const std::u16string& name, DWORD value);
  // Returns the registry result code itself and records nothing.
  LSTATUS WriteDwordRaw(const std::u16string& name, DWORD value);
  bool WriteString(const std::u16string& name, const std::u16string& text);
  bool WriteObject(const std::u16string& name, const std::list<std::u16string>& list);
  bool WriteObject(const std::u16string& name, const std::vector<std::u16string>& array);
  bool WriteObject(const std::u16string& name, const std::vector<uint8_t>& array);
  bool WriteObject(const std::u16string& name, const std::vector<uint16_t>& array);
  bool WriteObject(const std::u16string& name, const std::vector<uint32_t>& array);
  bool WriteRect(const std::u16string& name, const RegRect_S& rect);
  bool WritePoint(const std::u16string& name, const RegPoint_S& point);

  bool ReadDword(const std::u16string& name, DWORD& value);
  bool ReadDword(const std::u16string& name, int32_t& value);
  // A value of at most min(size, 256) bytes.
  bool ReadBinary(const std::u16string& name, void* buffer, DWORD size);
  // A value of at most 200 bytes (99 characters and the terminator).
  bool ReadString(const std::u16string& name, std::u16string& text);
  // A binary value replaces the list; a value of another type leaves it as it was (still true).
  // Damaged data fail and leave it as it was too.
  bool ReadStringList(const std::u16string& name, std::list<std::u16string>& list);
  // As ReadStringList, after which the array keeps the element count it had on entry (cut, or
  // extended with zero elements).
  bool ReadArray(const std::u16string& name, std::vector<std::u16string>& array);
  bool ReadArray(const std::u16string& name, std::vector<uint8_t>& array);
  bool ReadArray(const std::u16string& name, std::vector<uint16_t>& array);
  bool ReadArray(const std::u16string& name, std::vector<uint32_t>& array);
  bool ReadRect(const std::u16string& name, RegRect_S& rect);
  bool ReadPoint(const std::u16string& name, RegPoint_S& point);

  bool DeleteValue(const std::u16string& name);
  bool DeleteKey(HKEY root, const std::u16string& subKey);
  // The names of the sub-keys (or values) of a sub-key of the current key; true when all were read.
  bool EnumSubKeys(const std::u16string& subKey, std::vector<std::u16string>& names);
  bool EnumValueNames(const std::u16string& subKey, std::vector<std::u16string>& names);
  // The first key at or below HKEY_LOCAL_MACHINE\path, the key before its sub-keys, whose text value
  // `valueName` equals `wanted` without regard to case; the empty text when none does.
  std::u16string FindKeyByValue(const std::u16string& path, const std::u16string& valueName,
                                const std::u16string& wanted);

  LSTATUS GetResult() const { return fResult; }
  DWORD GetType() const { return fType; }
  DWORD GetSize() const { return fSize; }

 private:
  bool Record(LSTATUS result, DWORD type, DWORD size);
  bool UseKey(LSTATUS result, HKEY key);
  bool WriteValue(const std::u16string& name, DWORD type, const void* data, DWORD size);
  bool WriteArchive(const std::vector<uint8_t>& bytes, const std::u16string& name);
  // Reads a value of at most `limit` bytes into `data`.
  bool Query(const std::u16string& name, std::vector<uint8_t>& data, DWORD limit);
  template <typename T, typename Load>
  bool ReadCollection(const std::u16string& name, T& collection, Load load, bool keepCount);
  bool Enumerate(const std::u16string& subKey, std::vector<std::u16string>& names, bool values);

  LSTATUS fResult = ERROR_SUCCESS;
  DWORD fType = 0;
  DWORD fSize = 0;
  HKEY fKey;
  bool fOwnsKey = false;  // a root handle given at construction is never closed
  std::u16string fPath;
};
