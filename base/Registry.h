#pragma once
// One open registry key whose values are cached in memory, one typed entry per value name. Every
// option of the program goes through it: build a CRegistry, open the options key, take the entry of a
// name, read or write it (a write goes straight through to the key), let the object go.
//
// Whole numbers, flags and reals are stored as REG_SZ texts in the C form ("%d", "0"/"1", "%f"),
// whatever the process locale. A value that is absent reads as 0, false, 0.0 or the empty text.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

class CRegistry;

class CRegEntry {
 public:
  CRegEntry(CRegistry* owner, std::u16string_view name);
  CRegEntry(const CRegEntry&) = delete;
  virtual ~CRegEntry();

  // Copies the value of `other` (and its name when this entry has none) and writes it through.
  CRegEntry& operator=(const CRegEntry& other);

  // The value as text; valid while the entry lives and is not changed.
  const char16_t* GetString();
  void SetString(const char16_t* text);
  int GetInt();
  void SetInt(int value);
  bool GetBool();
  void SetBool(bool value);
  double GetDouble();
  void SetDouble(double value);
  DWORD GetDword();
  void SetDword(DWORD value);

  // Copies min(size, stored length) bytes of a REG_BINARY value.
  void GetBinary(void* buffer, DWORD size);
  DWORD GetBinaryLength();
  // Does nothing at all for length 0.
  void SetBinary(const void* data, DWORD length);

  // The items in REG_MULTI_SZ layout within `count` characters (cut to fit, always ended); the empty
  // text when the value is no list. Returns `buffer`.
  char16_t* GetMulti(char16_t* buffer, DWORD count);
  // Writes `count` characters of REG_MULTI_SZ data; unless `keepItems`, the items become those of the data.
  void SetMulti(const char16_t* data, DWORD count, bool keepItems);
  // Characters of the REG_MULTI_SZ form: each item with its zero, and the closing zero; 0 without items.
  DWORD GetMultiLength(bool skipRefresh = false);
  DWORD GetItemCount();
  // Item indexes lie below the item count (SetItem: up to it, to append).
  const char16_t* GetItem(DWORD index);
  void SetItem(DWORD index, const char16_t* text);
  void RemoveItem(DWORD index);
  bool IsMulti() const { return type_ == REG_MULTI_SZ; }

  // True when the value was read from the key when it was opened, or has been set since.
  bool IsPresent() const { return type_ != REG_NONE; }

  // Deletes the value from the key; the entry keeps its cached value.
  bool Delete();

  const std::u16string& Name() const { return name_; }

 private:
  friend class CRegistry;
  void Refresh();
  void Write(DWORD type, const void* data, std::size_t bytes);
  void StoreString(std::u16string_view text);
  void ParseItems(const char16_t* data, DWORD count);
  void RewriteItems();
  std::u16string JoinedItems() const;
  std::u16string_view TextView();

  std::u16string name_;
  DWORD type_ = REG_NONE;  // REG_NONE until a value is read or set
  CRegistry* owner_;
  DWORD number_ = 0;               // REG_DWORD
  std::u16string text_;            // REG_SZ, and every text view of the value
  std::vector<BYTE> bytes_;        // REG_BINARY
  std::vector<std::u16string> items_;  // REG_MULTI_SZ
};

class CRegistry {
 public:
  enum Flags : int {
    CREATE = 1,      // create the key when it is missing
    ON_DEMAND = 2,   // keep the key open only around each read or write
    REFRESH = 4,     // re-read every value before the entry readers answer
    CACHE_ONLY = 8,  // setters change the entries only
  };

  explicit CRegistry(int flags = 0);
  CRegistry(const CRegistry&) = delete;
  CRegistry& operator=(const CRegistry&) = delete;
  virtual ~CRegistry();

  // Opens `path` under `root` and, unless `reopen`, loads every value. Opening another path drops the
  // entries; the same path (in any case) keeps them.
  bool Open(const char16_t* path, HKEY root, REGSAM access, bool reopen = false);
  void Close();
  // The entry of `name` (in any case), created empty when absent.
  CRegEntry& GetEntry(const char16_t* name);
  bool ReadAll();
  bool OpenOnDemand(REGSAM access);
  void CloseOnDemand();
  bool SubKeyExists(const char16_t* name);
  // Deletes the key last opened, with all its sub-keys, then closes.
  void DeleteKey();

 private:
  friend class CRegEntry;
  // Writes a value of an entry: opened on demand for the write, or into the open key.
  void WriteValue(const std::u16string& name, DWORD type, const void* data, std::size_t bytes);

  HKEY key_ = nullptr;
  int flags_;
  HKEY root_ = nullptr;
  std::optional<std::u16string> path_;
  std::vector<std::unique_ptr<CRegEntry>> entries_;
};

// True when `path` under `root` can be opened for reading; nothing is read or created.
bool RegistryKeyExists(const char16_t* path, HKEY root);
