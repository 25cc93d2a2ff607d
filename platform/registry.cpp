// The registry calls: handles name a root and a key path; every call finds its key in the root's tree
// afresh, so keys changed by other handles or processes are seen at once.
#include "platform/registry.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/registry_store.h"

using vzreg::Key;
using vzreg::Root;
using vzreg::Value;

namespace {

using Path = std::vector<std::u16string>;

// What a handle stands for: a place in a tree, not a pointer to a Key. The store may replace the
// whole tree whenever the file changes, and a kept pointer would then dangle.
struct OpenKey {
  Root root;
  Path path;
  // The rights asked for at opening. They are stored as given, and the calls that need a right
  // test it on each use with Allows.
  REGSAM access;
};

// Guards the table and the counter below. It is released before any tree is read or changed, so it
// is never held together with the store's own lock.
std::mutex g_handleMutex;
std::unordered_map<std::uintptr_t, OpenKey> g_handles;
std::uintptr_t g_nextHandle = 0x10000;  // far from the root handles; never reused

// Copies the entry out instead of pointing into the table, so the caller can go on without the
// lock even if another thread closes the handle meanwhile. The two roots have no entry: they
// resolve to an empty path with full access.
LSTATUS Resolve(HKEY handle, OpenKey& out) {
  if (handle == HKEY_CURRENT_USER || handle == HKEY_LOCAL_MACHINE) {
    out = {handle == HKEY_CURRENT_USER ? Root::CurrentUser : Root::LocalMachine, {}, KEY_ALL_ACCESS};
    return ERROR_SUCCESS;
  }
  std::lock_guard lock(g_handleMutex);
  auto it = g_handles.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == g_handles.end()) return ERROR_INVALID_HANDLE;
  out = it->second;
  return ERROR_SUCCESS;
}

HKEY AddHandle(OpenKey key) {
  std::lock_guard lock(g_handleMutex);
  std::uintptr_t id = g_nextHandle++;
  g_handles.emplace(id, std::move(key));
  return reinterpret_cast<HKEY>(id);
}

// Every bit of `need` must be present. A handle opened with KEY_READ (0x20019) passes for
// KEY_ENUMERATE_SUB_KEYS (0x0008) but not for KEY_SET_VALUE (0x0002).
bool Allows(const OpenKey& key, REGSAM need) { return (key.access & need) == need; }

// Null becomes the empty name: the unnamed value in the value calls, no further step in a key
// path.
std::u16string_view NameOf(LPCWSTR name) { return name ? std::u16string_view(name) : std::u16string_view(); }

// Appends the names of a '\'-separated sub-key path (empty parts are skipped).
LSTATUS AppendPath(LPCWSTR subKey, Path& path) {
  std::u16string_view rest = NameOf(subKey);
  while (!rest.empty()) {
    // Without a separator find gives npos, which min turns into the rest's length. "Soft\App" cuts
    // at 4, drops 5 characters, then cuts "App" at 3 and drops min(4, 3), leaving nothing.
    std::size_t cut = std::min(rest.find(u'\\'), rest.size());
    if (cut > vzreg::kMaxKeyName) return ERROR_INVALID_PARAMETER;
    if (cut > 0) path.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(std::min(cut + 1, rest.size()));
  }
  // The limit counts the handle's own path too, since the names were appended to it. On an error
  // `path` may hold some of the new names, so callers return without using it.
  return path.size() > vzreg::kMaxDepth ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// Walks the first `depth` names down from the root and gives null at the first one missing; depth
// 0 is the root itself. As a template it yields a const key from a const tree and a changeable one
// otherwise.
template <class K>
K* Locate(K& root, const Path& path, std::size_t depth) {
  K* key = &root;
  for (std::size_t i = 0; key && i < depth; ++i) key = key->FindSubKey(path[i]);
  return key;
}
template <class K>
K* Locate(K& root, const Path& path) {
  return Locate(root, path, path.size());
}

// Runs `read` on the key of a handle that has the access asked for.
LSTATUS ReadKey(HKEY handle, REGSAM need, const std::function<LSTATUS(const Key&)>& read) {
  OpenKey open;
  if (LSTATUS rc = Resolve(handle, open)) return rc;
  if (!Allows(open, need)) return ERROR_ACCESS_DENIED;
  // The callback runs while the store holds its mutex, which is not recursive, so `read` must not
  // call back into the registry.
  return vzreg::ReadTree(open.root, [&](const Key& root) {
    const Key* key = Locate(root, open.path);
    // The path is all that ties a handle to its key: once a name on it is gone the handle reports
    // deletion, and a key made again under the same path is reached again.
    return key ? read(*key) : ERROR_KEY_DELETED;
  });
}

LSTATUS ChangeKey(HKEY handle, REGSAM need, const std::function<LSTATUS(Key&, bool&)>& change) {
  OpenKey open;
  if (LSTATUS rc = Resolve(handle, open)) return rc;
  if (!Allows(open, need)) return ERROR_ACCESS_DENIED;
  // The callback decides through `changed` whether the file is saved; left false, the call ends
  // without a write.
  return vzreg::ChangeTree(open.root, [&](Key& root, bool& changed) {
    Key* key = Locate(root, open.path);
    return key ? change(*key, changed) : ERROR_KEY_DELETED;
  });
}

LSTATUS CopyName(std::u16string_view name, LPWSTR out, DWORD* chars) {
  if (!out || !chars) return ERROR_INVALID_PARAMETER;
  // The room must include the terminator: "abc" with *chars 3 is refused, with 4 it fits and
  // *chars becomes 3. On refusal *chars is left as it was.
  if (*chars <= name.size()) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), out);
  out[name.size()] = 0;
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

LSTATUS CopyData(const Value& value, DWORD* type, BYTE* data, DWORD* bytes) {
  // Set before the size checks, so the caller learns the type even when the buffer is too small.
  if (type) *type = value.type;
  if (data && !bytes) return ERROR_INVALID_PARAMETER;
  if (!bytes) return ERROR_SUCCESS;
  const auto size = static_cast<DWORD>(value.data.size());
  if (data && *bytes < size) {
    *bytes = size;
    return ERROR_MORE_DATA;
  }
  if (data && size) std::memcpy(data, value.data.data(), size);
  *bytes = size;
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, const void*, HKEY* result,
                        DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  OpenKey parent;
  if (LSTATUS rc = Resolve(key, parent)) return rc;
  Path path = parent.path;
  if (LSTATUS rc = AppendPath(subKey, path)) return rc;
  const std::size_t depth = parent.path.size();
  bool created = false;
  // Looks before changing, so opening an existing key needs no right to create.
  // ERROR_FILE_NOT_FOUND here means that the parent stands and something below it is missing.
  LSTATUS rc = vzreg::ReadTree(parent.root, [&](const Key& root) {
    if (!Locate(root, path, depth)) return ERROR_KEY_DELETED;
    return Locate(root, path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
  if (rc == ERROR_FILE_NOT_FOUND) {
    if (!Allows(parent, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    rc = vzreg::ChangeTree(parent.root, [&](Key& root, bool& changed) {
      // The tree was free between the two steps, so the parent is looked up again and each name is
      // searched before it is added. If another thread or process made the keys meanwhile,
      // `created` stays false.
      Key* k = Locate(root, path, depth);
      if (!k) return ERROR_KEY_DELETED;
      for (std::size_t i = depth; i < path.size(); ++i) {
        Key* next = k->FindSubKey(path[i]);
        if (!next) {
          next = &k->AddSubKey(path[i]);
          changed = created = true;
        }
        k = next;
      }
      return ERROR_SUCCESS;
    });
  }
  // Comes before the disposition because `created` may already be true when the save failed.
  if (rc != ERROR_SUCCESS) return rc;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = AddHandle({parent.root, std::move(path), access});
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  OpenKey parent;
  if (LSTATUS rc = Resolve(key, parent)) return rc;
  Path path = parent.path;
  if (LSTATUS rc = AppendPath(subKey, path)) return rc;
  LSTATUS rc = vzreg::ReadTree(parent.root, [&](const Key& root) {
    // Tells a deleted parent from a missing sub-key. With an empty sub-key both paths are the
    // same, and the result is a second, independent handle to that key.
    if (!Locate(root, path, parent.path.size())) return ERROR_KEY_DELETED;
    return Locate(root, path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
  if (rc != ERROR_SUCCESS) return rc;
  *result = AddHandle({parent.root, std::move(path), access});
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  std::lock_guard lock(g_handleMutex);
  // Only the handle goes; the key and other handles to it stay. A second close finds nothing, as
  // numbers are not reused.
  return g_handles.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* bytes) {
  return ReadKey(key, KEY_QUERY_VALUE, [&](const Key& k) {
    const Value* value = k.FindValue(NameOf(name));
    return value ? CopyData(*value, type, data, bytes) : ERROR_FILE_NOT_FOUND;
  });
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD bytes) {
  if (!data && bytes) return ERROR_INVALID_PARAMETER;
  // Null data with zero bytes gives an empty range, hence an empty value. The copy can be moved
  // below because the store runs the callback at most once.
  std::vector<BYTE> copy(data, data + (data ? bytes : 0));
  return ChangeKey(key, KEY_SET_VALUE, [&](Key& k, bool& changed) {
    changed = k.SetValue(NameOf(name), type, std::move(copy));
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
  return ChangeKey(key, KEY_SET_VALUE, [&](Key& k, bool& changed) {
    changed = k.RemoveValue(NameOf(name));
    return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  OpenKey parent;
  if (LSTATUS rc = Resolve(key, parent)) return rc;
  Path path = parent.path;
  if (LSTATUS rc = AppendPath(subKey, path)) return rc;
  // With a handle below a root, an empty sub-key passes this test and names the handle's own key,
  // which is then the one deleted.
  if (path.empty()) return ERROR_ACCESS_DENIED;  // a root stays
  return vzreg::ChangeTree(parent.root, [&](Key& root, bool& changed) {
    if (!Locate(root, path, parent.path.size())) return ERROR_KEY_DELETED;
    Key* owner = Locate(root, path, path.size() - 1);
    const Key* target = owner ? owner->FindSubKey(path.back()) : nullptr;
    if (!target) return ERROR_FILE_NOT_FOUND;
    // Only sub-keys stand in the way; values are deleted along with the key.
    if (!target->subkeys.empty()) return ERROR_ACCESS_DENIED;
    changed = owner->RemoveSubKey(path.back());
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD*, LPWSTR keyClass,
                      DWORD* classChars, void* lastWrite) {
  if (lastWrite) return ERROR_INVALID_PARAMETER;
  return ReadKey(key, KEY_ENUMERATE_SUB_KEYS, [&](const Key& k) {
    // The index counts in the tree as it is at this call. Deleting an entry shifts the later ones
    // down, so a loop that deletes should keep asking for index 0 or run backwards.
    if (index >= k.subkeys.size()) return ERROR_NO_MORE_ITEMS;
    if (keyClass && classChars && *classChars) keyClass[0] = 0;
    if (classChars) *classChars = 0;
    return CopyName(k.subkeys[index].name, name, nameChars);
  });
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD*, DWORD* type, BYTE* data,
                      DWORD* bytes) {
  return ReadKey(key, KEY_QUERY_VALUE, [&](const Key& k) {
    if (index >= k.values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& value = k.values[index];
    // A name that does not fit ends the call before type and data are touched. If the data do not
    // fit instead, *nameChars already holds the length, so a retry must set the room again.
    if (LSTATUS rc = CopyName(value.name, name, nameChars)) return rc;
    return CopyData(value, type, data, bytes);
  });
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, DWORD* classChars, DWORD*, DWORD* subKeys, DWORD* maxSubKeyChars,
                         DWORD* maxClassChars, DWORD* values, DWORD* maxValueNameChars, DWORD* maxValueBytes,
                         DWORD* securityBytes, void* lastWrite) {
  if (lastWrite) return ERROR_INVALID_PARAMETER;
  return ReadKey(key, KEY_QUERY_VALUE, [&](const Key& k) {
    std::size_t longestKey = 0, longestName = 0, largest = 0;
    // Lengths exclude the terminator: for sub-keys "A" and "Beta" this gives 4, and RegEnumKeyExW
    // then needs room for 5.
    for (const Key& sub : k.subkeys) longestKey = std::max(longestKey, sub.name.size());
    for (const Value& v : k.values) {
      longestName = std::max(longestName, v.name.size());
      largest = std::max(largest, v.data.size());
    }
    // Must precede the loop below, which sets *classChars to 0: here it still tells whether the
    // buffer has room for the terminator.
    if (keyClass && classChars && *classChars) keyClass[0] = 0;
    for (DWORD* zero : {classChars, maxClassChars, securityBytes})
      if (zero) *zero = 0;
    if (subKeys) *subKeys = static_cast<DWORD>(k.subkeys.size());
    if (maxSubKeyChars) *maxSubKeyChars = static_cast<DWORD>(longestKey);
    if (values) *values = static_cast<DWORD>(k.values.size());
    if (maxValueNameChars) *maxValueNameChars = static_cast<DWORD>(longestName);
    if (maxValueBytes) *maxValueBytes = static_cast<DWORD>(largest);
    return ERROR_SUCCESS;
  });
}

// Gives callers the store's own comparison, so their idea of equal names cannot drift from it.
bool RegNamesEqual(std::u16string_view a, std::u16string_view b) { return vzreg::NamesEqual(a, b); }
