#pragma once
// The registry: keys holding sub-keys and typed values under two roots, HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE, with the calls, access rights and result codes of the original platform.
//
// Each root is one file in the user's configuration folder ($XDG_CONFIG_HOME, else $HOME/.config):
// Vevoziz/registry/HKEY_CURRENT_USER.vzreg and HKEY_LOCAL_MACHINE.vzreg. Every change is written to a
// temporary file that replaces the old one by rename, under a file lock, after reading what other
// processes wrote meanwhile; so a crash leaves the old or the new file whole, and two processes that
// write at once lose nothing. A damaged file is moved aside (…vzreg.damaged-<time>), a warning goes to
// the warning handler, and the root starts empty, so callers fall back to their defaults. While a
// damaged file cannot be moved aside, the root reads as empty and changes fail with ERROR_REGISTRY_IO_FAILED
// rather than replace it.
//
// Key paths use the registry separator '\'. Key and value names are compared without regard to case;
// a name keeps the case it was created with. Sub-keys enumerate in name order, values in order of
// creation. A handle of a key that is deleted answers ERROR_KEY_DELETED. Handles are never reused.
#include <functional>
#include <string>
#include <string_view>

#include "platform/win_types.h"

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;
using LSTATUS = LONG;

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::intptr_t>(LONG(0x80000001)));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::intptr_t>(LONG(0x80000002)));

// Result codes.
constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_MORE_DATA = 234;
constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
constexpr LSTATUS ERROR_REGISTRY_IO_FAILED = 1016;  // the store file could not be read or written
constexpr LSTATUS ERROR_KEY_DELETED = 1018;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Access rights of a handle. Reading values needs KEY_QUERY_VALUE, writing and deleting them
// KEY_SET_VALUE, creating a missing sub-key KEY_CREATE_SUB_KEY, listing sub-keys KEY_ENUMERATE_SUB_KEYS.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Options of RegCreateKeyExW. Every key is kept in the file; volatile keys are not told apart.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
// Dispositions reported by RegCreateKeyExW.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens sub-key `subKey` of `key` (null or empty: the key itself), creating it and every missing key
// on the way. Class, security and the reserved word are ignored; `disposition` may be null.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM access, const void* security, HKEY* result, DWORD* disposition);
// Opens an existing sub-key; ERROR_FILE_NOT_FOUND when it is missing.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result);
LSTATUS RegCloseKey(HKEY key);

// Reads value `name` (null: the unnamed value). With `data` null, only the type and the size in bytes
// are told. A buffer smaller than the data gives ERROR_MORE_DATA and the size needed in *bytes.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* bytes);
// Stores the bytes as given (texts are expected with their terminators, as on the original platform).
LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name);
// Deletes a sub-key that has no sub-keys of its own (ERROR_ACCESS_DENIED when it has).
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);

// Enumeration by index from 0; ERROR_NO_MORE_ITEMS past the end. `nameChars` holds the room of
// `name` in characters with the terminator, and receives the length without it; a name that does not
// fit gives ERROR_MORE_DATA. Data are told as by RegQueryValueExW. The last-write time is not kept:
// `lastWrite` must be null.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD* reserved,
                      LPWSTR keyClass, DWORD* classChars, void* lastWrite);
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD* reserved, DWORD* type,
                      BYTE* data, DWORD* bytes);
// Counts and the longest names (characters, without terminator) and data (bytes) of a key. Each out
// argument may be null; classes are empty, security and last-write time are not kept (pass null).
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, DWORD* classChars, DWORD* reserved, DWORD* subKeys,
                         DWORD* maxSubKeyChars, DWORD* maxClassChars, DWORD* values, DWORD* maxValueNameChars,
                         DWORD* maxValueBytes, DWORD* securityBytes, void* lastWrite);

// True when two key or value names are the same name to the registry.
bool RegNamesEqual(std::u16string_view a, std::u16string_view b);

// Receives the store's warnings (a damaged file moved aside, a file that cannot be read), in UTF-8.
// Until one is set, and after setting an empty one, warnings go to the standard error.
using RegWarningHandler = std::function<void(const std::string& message)>;
void RegSetWarningHandler(RegWarningHandler handler);
