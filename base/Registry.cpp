/*
 * Keeps one key's values as typed entries in memory and passes each change on to the key. Open
 * loads the values through ReadAll, which enumerates them and feeds them to the same setters that
 * callers use, with CACHE_ONLY raised so that nothing is written back. Later a setter updates its
 * entry and goes through Write to WriteValue, while a reader may first reload the key through
 * Refresh. With ON_DEMAND the handle is held just around such an operation, so work on the key
 * sits between OpenOnDemand and CloseOnDemand. Entries point back to their registry and are owned
 * by it, so they must not be used after it is gone.
 */
#include "base/Registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/utFormat.h"
#include "base/utMem.h"

namespace {

// In characters. The constructor cuts names to this length, so GetEntry must cut the name it looks
// for in the same way, or a long name would get a new entry at each call.
constexpr std::size_t kMaxEntryName = 2047;

// The leading unsigned number, its base taken from its prefix ("0x" hex, "0" octal, else decimal);
// a minus sign wraps modulo 2^32 and a number beyond 32 bits reads as 0xFFFFFFFF.
DWORD LeadingDword(std::u16string_view text) {
  // Worked cases: "0x1F" gives 31, "010" gives 8, "12abc" gives 12, "-2" gives 4294967294 and
  // "abc" gives 0.
  std::string ascii;
  for (char16_t u : text) {
    if (u == 0 || u >= 0x80) break;  // a number is ASCII
    ascii.push_back(static_cast<char>(u));
  }
  const char* p = ascii.c_str();
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // strtoull would itself skip blanks and take a sign, so a digit is required here; "--5" and "+
  // 5" therefore read as 0.
  if (*p < '0' || *p > '9') return 0;
  errno = 0;
  unsigned long long v = strtoull_l(p, nullptr, 0, utCLocale());
  // The range is tested before the sign is applied, so a negative number beyond 32 bits also gives
  // 0xFFFFFFFF.
  if (errno == ERANGE || v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  return negative ? DWORD(0u - DWORD(v)) : DWORD(v);
}

}  // namespace

// ---- CRegEntry ------------------------------------------------------------------------------

CRegEntry::CRegEntry(CRegistry* owner, std::u16string_view name)
    : name_(name.substr(0, kMaxEntryName)), owner_(owner) {}

CRegEntry::~CRegEntry() = default;

// Reloads the whole key, not just this value, so other entries may change as well and pointers
// from their GetString may become stale. While ReadAll itself runs, CACHE_ONLY makes this a no-op.
void CRegEntry::Refresh() {
  const int flags = owner_->flags_;
  if (!(flags & CRegistry::REFRESH) || (flags & CRegistry::CACHE_ONLY) || name_.empty()) return;
  // OpenOnDemand also answers true for a registry without ON_DEMAND whose key is closed, hence the
  // separate test of key_.
  if (owner_->OpenOnDemand(KEY_QUERY_VALUE) && owner_->key_) owner_->ReadAll();
}

// The cache is already updated when this is called. An entry with an empty name, the key's default
// value, can be loaded by ReadAll but is not written from here.
void CRegEntry::Write(DWORD type, const void* data, std::size_t bytes) {
  if ((owner_->flags_ & CRegistry::CACHE_ONLY) || name_.empty()) return;
  owner_->WriteValue(name_, type, data, bytes);
}

// Texts are kept whole, however long, so that a long value reads back as it was written.
void CRegEntry::StoreString(std::u16string_view text) {
  type_ = REG_SZ;
  // The text ends at its first zero. Without one, find gives npos and the minimum falls back to
  // the full size.
  text_.assign(text.substr(0, std::min(text.size(), text.find(u'\0'))));
  // The stored size counts the closing zero: "ab" is written as 6 bytes.
  Write(REG_SZ, text_.c_str(), (text_.size() + 1) * sizeof(char16_t));
}

// Builds the text form in text_, which for types other than REG_SZ is just a scratch copy, rebuilt
// at each call.
std::u16string_view CRegEntry::TextView() {
  switch (type_) {
    case REG_BINARY: {
      // Binary data are read as UTF-16 units up to the first zero; an odd last byte is dropped, so
      // 7 bytes give at most 3 characters.
      text_.assign(bytes_.size() / 2, u'\0');
      std::memcpy(text_.data(), bytes_.data(), text_.size() * sizeof(char16_t));
      text_.resize(std::min(text_.size(), text_.find(u'\0')));
      break;
    }
    case REG_DWORD:
      text_ = utFormat(u"%lu", number_);
      break;
    case REG_MULTI_SZ:
      text_ = items_.empty() ? std::u16string() : items_.front();  // the list reads as its first item
      break;
    case REG_SZ:
      break;
    default:
      text_.clear();
  }
  return text_;
}

const char16_t* CRegEntry::GetString() {
  Refresh();
  TextView();
  return text_.c_str();
}

void CRegEntry::SetString(const char16_t* text) { StoreString(text ? std::u16string_view(text) : u""); }

// Binary data have no text until GetString builds it. That call may also reload the value with
// another type, which is why the type is tested again afterwards.
int CRegEntry::GetInt() {
  if (type_ == REG_BINARY) GetString();
  if (type_ == REG_SZ || type_ == REG_BINARY) return WtoiSafe(text_.c_str());
  return type_ == REG_DWORD ? static_cast<int>(number_) : 0;
}

void CRegEntry::SetInt(int value) { StoreString(utFormat(u"%d", value)); }

bool CRegEntry::GetBool() { return GetInt() != 0; }

void CRegEntry::SetBool(bool value) { StoreString(value ? u"1" : u"0"); }

double CRegEntry::GetDouble() {
  if (type_ == REG_BINARY) GetString();
  if (type_ == REG_SZ || type_ == REG_BINARY) return WtofSafe(text_.c_str());
  return type_ == REG_DWORD ? static_cast<double>(number_) : 0.0;
}

void CRegEntry::SetDouble(double value) { StoreString(utFormat(u"%f", value)); }

DWORD CRegEntry::GetDword() {
  Refresh();
  return type_ == REG_SZ ? LeadingDword(text_) : number_;
}

void CRegEntry::SetDword(DWORD value) {
  type_ = REG_DWORD;
  number_ = value;
  Write(REG_DWORD, &number_, sizeof number_);
}

// Bytes of the buffer beyond the stored length are left as they were, so a caller that needs
// defined contents must fill it first.
void CRegEntry::GetBinary(void* buffer, DWORD size) {
  Refresh();
  const std::size_t n = std::min<std::size_t>(size, bytes_.size());
  if (buffer && n) std::memcpy(buffer, bytes_.data(), n);
}

DWORD CRegEntry::GetBinaryLength() {
  Refresh();
  return static_cast<DWORD>(bytes_.size());
}

void CRegEntry::SetBinary(const void* data, DWORD length) {
  if (length == 0 || !data) return;
  type_ = REG_BINARY;
  auto p = static_cast<const BYTE*>(data);
  bytes_.assign(p, p + length);
  Write(REG_BINARY, bytes_.data(), bytes_.size());
}

// Items "ab" and "c" give a, b, 0, c, 0, 0, which is 6 characters. An empty list gives no
// characters at all, not a lone closing zero.
std::u16string CRegEntry::JoinedItems() const {
  std::u16string joined;
  for (const auto& item : items_) {
    joined += item;
    joined += u'\0';
  }
  if (!items_.empty()) joined += u'\0';
  return joined;
}

char16_t* CRegEntry::GetMulti(char16_t* buffer, DWORD count) {
  if (type_ == REG_MULTI_SZ) Refresh();
  if (!buffer || count == 0) return buffer;
  std::size_t pos = 0;
  if (type_ == REG_MULTI_SZ) {
    for (const auto& item : items_) {
      // With "ab" and "c" in a buffer of 5, the first item takes 3 places and leaves room 1. The
      // second is then cut to nothing, its zero goes to place 3 and the closing zero to place 4.
      const std::size_t room = count - 1 - pos;  // one place stays for the closing zero
      if (room == 0) break;
      const std::size_t n = std::min(item.size(), room - 1);
      std::copy_n(item.begin(), n, buffer + pos);
      buffer[pos + n] = 0;
      pos += n + 1;
      // After a cut item the loop stops, so that no later, shorter item follows a truncated one.
      if (n < item.size()) break;
    }
  }
  buffer[pos] = 0;
  return buffer;
}

// The strings of REG_MULTI_SZ data up to `count` characters; a string without its zero inside the
// data is not taken (nothing beyond the data is read).
void CRegEntry::ParseItems(const char16_t* data, DWORD count) {
  items_.clear();
  if (!data || count <= 2) return;
  // The last zero counts as the end of the list, not of an item. For a, b, 0, c, 0, 0 the count
  // drops from 6 to 5 and the items are "ab" and "c"; without this step an empty third item would
  // appear.
  if (data[count - 1] == 0) --count;
  const char16_t* pos = data;
  const char16_t* end = data + count;
  while (pos < end) {
    const char16_t* zero = std::find(pos, end, u'\0');
    if (zero == end) break;
    items_.emplace_back(pos, zero);
    pos = zero + 1;
  }
}

// With `keepItems` neither the items nor the type change, so a caller that edits items_ directly
// must set type_ itself, as SetItem does.
void CRegEntry::SetMulti(const char16_t* data, DWORD count, bool keepItems) {
  if (!data) count = 0;
  if (!keepItems) {
    type_ = REG_MULTI_SZ;
    ParseItems(data, count);
  }
  Write(REG_MULTI_SZ, data, std::size_t(count) * sizeof(char16_t));
}

DWORD CRegEntry::GetMultiLength(bool skipRefresh) {
  if (!skipRefresh) Refresh();
  return static_cast<DWORD>(JoinedItems().size());
}

DWORD CRegEntry::GetItemCount() {
  Refresh();
  return static_cast<DWORD>(items_.size());
}

const char16_t* CRegEntry::GetItem(DWORD index) {
  Refresh();
  return index < items_.size() ? items_[index].c_str() : u"";
}

// Writes the whole list again after one item changed. The joined form is exactly as long as the
// items need, however long they are.
void CRegEntry::RewriteItems() {
  const std::u16string joined = JoinedItems();
  SetMulti(joined.data(), static_cast<DWORD>(joined.size()), true);
}

// The refresh comes first so that the edit applies to the current list and the reload cannot undo
// it. An index beyond the item count changes no item, but the list is still written; a null text
// is stored as an empty item.
void CRegEntry::SetItem(DWORD index, const char16_t* text) {
  Refresh();
  type_ = REG_MULTI_SZ;
  std::u16string item = text ? text : u"";
  if (index < items_.size())
    items_[index] = std::move(item);
  else if (index == items_.size())
    items_.push_back(std::move(item));
  RewriteItems();
}

// An index out of range removes nothing, yet the list is written again. Removing the last
// remaining item writes a value of zero bytes.
void CRegEntry::RemoveItem(DWORD index) {
  Refresh();
  if (index < items_.size()) items_.erase(items_.begin() + index);
  RewriteItems();
}

bool CRegEntry::Delete() {
  if (name_.empty()) return false;
  const bool onDemand = owner_->flags_ & CRegistry::ON_DEMAND;
  // With ON_DEMAND the key is opened just for this call; otherwise it must already be open.
  if (onDemand ? !owner_->OpenOnDemand(KEY_SET_VALUE) : !owner_->key_) {
    owner_->CloseOnDemand();
    return false;
  }
  const bool deleted = RegDeleteValueW(owner_->key_, name_.c_str()) == ERROR_SUCCESS;
  owner_->CloseOnDemand();
  return deleted;
}

// Goes through the setters so that the copy also reaches this entry's key. The name is taken over
// first, because Write ignores an entry without one.
CRegEntry& CRegEntry::operator=(const CRegEntry& other) {
  if (this == &other) return *this;
  if (name_.empty()) name_ = other.name_;
  type_ = other.type_;
  switch (other.type_) {
    case REG_SZ:
      StoreString(other.text_);
      break;
    case REG_BINARY: {
      const std::vector<BYTE> copy = other.bytes_;
      SetBinary(copy.data(), static_cast<DWORD>(copy.size()));
      break;
    }
    case REG_MULTI_SZ: {
      const std::u16string joined = other.JoinedItems();
      SetMulti(joined.data(), static_cast<DWORD>(joined.size()), false);
      break;
    }
    default:
      SetDword(other.number_);
  }
  return *this;
}

// ---- CRegistry ------------------------------------------------------------------------------

CRegistry::CRegistry(int flags) : flags_(flags) {}

CRegistry::~CRegistry() { Close(); }

bool CRegistry::Open(const char16_t* path, HKEY root, REGSAM access, bool reopen) {
  const std::u16string_view wanted = path ? path : u"";
  if (!reopen) {
    // References handed out by GetEntry die here when the path changes. A reopen skips this block,
    // which matters because OpenOnDemand passes a pointer into path_ itself.
    if (path_ && !RegNamesEqual(*path_, wanted)) {
      entries_.clear();
      path_.reset();
    }
    if (!path_) path_.emplace(wanted);
  }
  root_ = root;
  // Lets go of the previous handle before key_ is replaced; if the new open fails, the registry is
  // left closed.
  Close();
  // The first open on demand needs just enough rights to load the values or create the key. Each
  // later operation reopens with the access it asks for.
  if ((flags_ & ON_DEMAND) && !reopen)
    access = KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY;
  else if (flags_ & CREATE)
    access |= KEY_CREATE_SUB_KEY;
  const std::u16string sub(wanted);
  HKEY key = nullptr;
  const LSTATUS rc = (flags_ & CREATE)
                         ? RegCreateKeyExW(root, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                                           nullptr)
                         : RegOpenKeyExW(root, sub.c_str(), 0, access, &key);
  if (rc != ERROR_SUCCESS) return false;
  key_ = key;
  // A reopen must not load the values: ReadAll calls OpenOnDemand, which comes back here, and the
  // two would call each other.
  return reopen ? true : ReadAll();
}

void CRegistry::Close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

// Entries are held by pointer, so a returned reference stays valid when the vector grows. It ends
// when Open switches to another path.
CRegEntry& CRegistry::GetEntry(const char16_t* name) {
  const std::u16string_view wanted = name ? name : u"";
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (RegNamesEqual((*it)->name_, wanted.substr(0, kMaxEntryName))) return **it;
  entries_.push_back(std::make_unique<CRegEntry>(this, wanted));
  return *entries_.back();
}

// Updates entries in place and removes none: an entry whose value has disappeared from the key
// keeps what it held.
bool CRegistry::ReadAll() {
  if (((flags_ & ON_DEMAND) && !OpenOnDemand(KEY_QUERY_VALUE)) || !key_) return false;
  DWORD count = 0, longestName = 0, largest = 0;
  if (RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName, &largest,
                       nullptr, nullptr) != ERROR_SUCCESS) {
    CloseOnDemand();
    return false;
  }
  const int saved = flags_;
  // Without CACHE_ONLY each value would be written back to the key while it is being enumerated.
  flags_ = (flags_ | CACHE_ONLY) & ~ON_DEMAND;  // the setters below only fill the cache
  if (entries_.capacity() < count) entries_.reserve(count);
  // Buffers as large as the largest name and value, so that every value is read whole.
  std::vector<char16_t> name(longestName + 1);
  // The size is in bytes; the extra unit rounds an odd size up, so 7 bytes get a buffer of 4
  // units.
  std::vector<char16_t> data(largest / 2 + 1);
  for (DWORD i = 0; i < count; ++i) {
    // RegEnumValueW overwrites both sizes with the actual lengths, so they are set to the full
    // buffer sizes on each pass.
    DWORD chars = static_cast<DWORD>(name.size()), type = 0;
    DWORD bytes = static_cast<DWORD>(data.size() * sizeof(char16_t));
    LSTATUS rc = RegEnumValueW(key_, i, name.data(), &chars, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                               &bytes);
    if (rc == ERROR_MORE_DATA && name.size() <= 32768) {  // grown by another writer meanwhile
      // If the reported size exceeds the data buffer, that buffer was too small; otherwise it was
      // the name buffer.
      if (bytes > data.size() * sizeof(char16_t))
        data.resize(bytes / 2 + 1);
      else
        name.resize(name.size() * 2);
      // Repeats the same index. At index 0 the unsigned counter wraps and the loop's increment
      // brings it back to 0.
      --i;
      continue;
    }
    // A name longer than an entry holds would be cut to another value's name: such a value stays out.
    if (rc != ERROR_SUCCESS || chars > kMaxEntryName) continue;
    CRegEntry& entry = GetEntry(name.data());
    switch (type) {
      case REG_SZ:
        entry.StoreString(std::u16string_view(data.data(), bytes / 2));
        break;
      case REG_BINARY:
        entry.SetBinary(data.data(), bytes);
        break;
      case REG_DWORD: {
        // Starts at zero so that a value stored with fewer than 4 bytes has its missing bytes
        // defined.
        DWORD number = 0;
        std::memcpy(&number, data.data(), std::min<DWORD>(bytes, sizeof number));
        entry.SetDword(number);
        break;
      }
      case REG_MULTI_SZ:
        entry.SetMulti(data.data(), bytes / 2, false);
        break;
      // GetEntry has already made the entry, so a value of such a type leaves a new entry with
      // IsPresent false.
      default:
        break;  // other types are not options of the program
    }
  }
  // Must come before CloseOnDemand, which looks at ON_DEMAND and would otherwise leave the key
  // open.
  flags_ = saved;
  CloseOnDemand();
  return true;
}

// A key that is already open is used as it is, whatever access it was opened with.
bool CRegistry::OpenOnDemand(REGSAM access) {
  if (!(flags_ & ON_DEMAND) || key_) return true;
  return Open(path_ ? path_->c_str() : u"", root_, access, true);
}

// Does nothing without ON_DEMAND, so callers can run it on each exit path without testing the
// mode.
void CRegistry::CloseOnDemand() {
  if (flags_ & ON_DEMAND) Close();
}

// The outcome is not reported: after a failed write the entry holds the new value while the key
// keeps the old one.
void CRegistry::WriteValue(const std::u16string& name, DWORD type, const void* data, std::size_t bytes) {
  if (!(flags_ & ON_DEMAND)) {
    if (key_) RegSetValueExW(key_, name.c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(bytes));
    return;
  }
  if (OpenOnDemand(KEY_SET_VALUE) && key_)
    RegSetValueExW(key_, name.c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(bytes));
  CloseOnDemand();
}

bool CRegistry::SubKeyExists(const char16_t* name) {
  OpenOnDemand(KEY_QUERY_VALUE);
  bool exists = false;
  HKEY sub = nullptr;
  if (key_ && RegOpenKeyExW(key_, name, 0, KEY_QUERY_VALUE, &sub) == ERROR_SUCCESS) {
    exists = true;
    RegCloseKey(sub);
  }
  CloseOnDemand();
  return exists;
}

namespace {
// Deletes `name` under `parent` after all its sub-keys, depth first; stops at the first failure.
bool DeleteTree(HKEY parent, const char16_t* name) {
  // An empty name would open `parent` itself, and its sub-keys would be deleted instead.
  if (!parent || !name || !name[0]) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, name, 0, KEY_WRITE | KEY_ENUMERATE_SUB_KEYS, &key) != ERROR_SUCCESS) return false;
  bool deleted = false;
  for (;;) {
    char16_t sub[260];
    DWORD chars = 260;
    // Index 0 each time, because deleting a sub-key moves the remaining ones down.
    const LSTATUS rc = RegEnumKeyExW(key, 0, sub, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) {
      // RegDeleteKeyW refuses a key that still has sub-keys, so this waits until the enumeration
      // finds none left.
      deleted = RegDeleteKeyW(parent, name) == ERROR_SUCCESS;
      break;
    }
    // Leaving at a failed deletion also prevents an endless loop, as index 0 would return the same
    // sub-key again. Sub-keys already deleted stay deleted.
    if (rc != ERROR_SUCCESS || !DeleteTree(key, sub)) break;
  }
  RegCloseKey(key);
  return deleted;
}
}  // namespace

// Works from the remembered root and path, so the key need not be open. The cached entries
// survive.
void CRegistry::DeleteKey() {
  if (path_) DeleteTree(root_, path_->c_str());
  Close();
}

bool RegistryKeyExists(const char16_t* path, HKEY root) {
  // Without CREATE a missing key is not made, and passing `reopen` skips loading the values. The
  // destructor closes the handle.
  CRegistry registry(0);
  return registry.Open(path, root, KEY_QUERY_VALUE, true);
}
