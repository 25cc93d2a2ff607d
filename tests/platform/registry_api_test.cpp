/*
 * Drives the registry calls through real handles and checks the results that callers depend on:
 * stored types and bytes, name matching, enumeration order, and error codes. Create and Query wrap
 * the two most frequent steps and report a failed call as a test failure without stopping the
 * test. Values are written through one handle and often read through another, opened with a
 * different spelling, so the checks cover the shared tree and not just one handle. Handles are
 * closed by the test that opened them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace {

std::vector<BYTE> Bytes(const void* data, std::size_t size) {
  auto p = static_cast<const BYTE*>(data);
  return std::vector<BYTE>(p, p + size);
}

// The caller owns the returned handle and closes it with RegCloseKey. A failed call is recorded
// and the initial null is what normally comes back.
HKEY Create(HKEY root, const char16_t* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, disposition),
            ERROR_SUCCESS);
  return key;
}

// Asks twice: the first call passes no buffer and only learns the size, the second fills a vector
// of that size.
std::vector<BYTE> Query(HKEY key, const char16_t* name, DWORD* type = nullptr) {
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, nullptr, &size), ERROR_SUCCESS);
  std::vector<BYTE> data(size);
  EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, data.data(), &size), ERROR_SUCCESS);
  return data;
}

}  // namespace

TEST(RegistryApi, EveryValueTypeKeepsItsTypeAndBytes) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Vevoziz\\Types");
  const char16_t text[] = u"Grüße";
  const char16_t multi[] = u"a\0bc\0";  // with the final double zero
  const DWORD dword = 4294967295u;
  const UINT64 qword = 0x0123456789ABCDEFull;
  const BYTE binary[] = {0, 1, 2, 0xFF, 0};
  // More than 65535 bytes, so a length kept in 16 bits would not hold it.
  std::string large(70000, 'x');
  struct Case {
    const char16_t* name;
    DWORD type;
    // Sizes are in bytes and include the final zero: "%HOME%" is 6 characters plus the zero, 7 * 2
    // = 14, and "default" is 8 * 2 = 16.
    std::vector<BYTE> data;
  } cases[] = {
      {u"Sz", REG_SZ, Bytes(text, sizeof text)},
      {u"Expand", REG_EXPAND_SZ, Bytes(u"%HOME%", 14)},
      {u"Multi", REG_MULTI_SZ, Bytes(multi, sizeof multi)},
      {u"Dword", REG_DWORD, Bytes(&dword, 4)},
      {u"Qword", REG_QWORD, Bytes(&qword, 8)},
      {u"Binary", REG_BINARY, Bytes(binary, sizeof binary)},
      {u"Empty", REG_BINARY, {}},
      {u"Large", REG_BINARY, Bytes(large.data(), large.size())},
      {nullptr, REG_SZ, Bytes(u"default", 16)},
  };
  for (const Case& c : cases)
    ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, c.data.data(), DWORD(c.data.size())), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  HKEY again = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\VEVOZIZ\\types", 0, KEY_READ, &again), ERROR_SUCCESS);
  for (const Case& c : cases) {
    DWORD type = 0;
    EXPECT_EQ(Query(again, c.name, &type), c.data) << (c.name ? "named" : "default");
    EXPECT_EQ(type, c.type);
  }
  // Index 8 is the entry with the null name, so a new case must go after it or this index must
  // change.
  EXPECT_EQ(Query(again, u""), cases[8].data) << "an empty name is the unnamed value";
  RegCloseKey(again);
}

TEST(RegistryApi, NamesIgnoreCaseAndKeepTheCaseTheyWereMadeWith) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Ärger");
  DWORD disposition = 0;
  // The spelling differs in the non-ASCII first letter too, so folding only A to Z would create a
  // second key here.
  HKEY same = Create(HKEY_CURRENT_USER, u"SOFTWARE\\äRGER", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  DWORD one = 1, two = 2;
  RegSetValueExW(key, u"LastPanel", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4);
  RegSetValueExW(same, u"lastpanel", 0, REG_DWORD, reinterpret_cast<BYTE*>(&two), 4);
  EXPECT_EQ(Query(key, u"LASTPANEL"), Bytes(&two, 4));

  char16_t name[32];
  // On input this is the buffer's capacity in characters, on output the length of the name without
  // its zero.
  DWORD chars = 32;
  ASSERT_EQ(RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, chars), u"LastPanel");
  // Nothing at index 1 proves that the second write replaced the value and didn't add one under
  // the other spelling.
  EXPECT_EQ(RegEnumValueW(key, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_TRUE(RegNamesEqual(u"Жук", u"жУК"));
  RegCloseKey(key);
  RegCloseKey(same);
}

TEST(RegistryApi, EnumerationListsKeysInNameOrderAndValuesInOrderOfCreation) {
  // The path ends in a backslash, which must not produce an extra key with an empty name.
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Hardware\\Ports\\");
  for (const char16_t* sub : {u"COM3", u"com1", u"COM2"}) RegCloseKey(Create(key, sub));
  for (const char16_t* value : {u"Zeta", u"Alpha", u"Mid"}) RegSetValueExW(key, value, 0, REG_SZ, nullptr, 0);

  std::vector<std::u16string> keys, values;
  char16_t name[8];
  DWORD chars = 8;
  // Each call overwrites chars with the length of the name found, so the capacity is set again
  // before every call. Without that, a 4-character name would leave too little room for the next
  // one.
  for (DWORD i = 0; RegEnumKeyExW(key, i, name, &(chars = 8), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i)
    keys.emplace_back(name, chars);
  for (DWORD i = 0; RegEnumValueW(key, i, name, &(chars = 8), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i)
    values.emplace_back(name, chars);
  // Order ignores case: by plain character codes "COM2" and "COM3" would come before "com1".
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"com1", u"COM2", u"COM3"}));
  EXPECT_EQ(values, (std::vector<std::u16string>{u"Zeta", u"Alpha", u"Mid"}));

  // maxData starts at 9 so that the 0 expected below must have been written by the call.
  DWORD subKeys = 0, maxKey = 0, count = 0, maxName = 0, maxData = 9;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxKey, nullptr, &count, &maxName, &maxData,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 3u);
  // Longest lengths leave out the final zero: "COM3" gives 4, and "Alpha" gives 5 for the values.
  EXPECT_EQ(maxKey, 4u);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(maxName, 5u);
  EXPECT_EQ(maxData, 0u);
  RegCloseKey(key);
}

TEST(RegistryApi, ResultCodes) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Codes");
  const char16_t text[] = u"hello";
  RegSetValueExW(key, u"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  HKEY missing = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Codes\\Absent", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(key, u"Absent", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(key, u"Absent"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(key, u"Absent"), ERROR_FILE_NOT_FOUND);

  BYTE small[4];
  DWORD size = sizeof small;
  // The text takes (5 + 1) * 2 = 12 bytes and the buffer holds 4. The call fails but still reports
  // the 12 bytes needed.
  EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  char16_t shortName[4];
  DWORD chars = 4;
  // "Text" needs 5 characters with its zero, one more than the buffer has.
  EXPECT_EQ(RegEnumValueW(key, 0, shortName, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  BYTE data[64];
  char16_t name[8];
  // Now the name fits and only the data is too small, so the same code comes from the other
  // buffer.
  chars = 8, size = 2;
  EXPECT_EQ(RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &(chars = 8), nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // Rights of the handle, as the original platform checks them.
  HKEY readOnly = nullptr;
  // This handle may only query values, so setting a value, creating a sub-key and listing sub-keys
  // must each be refused.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Codes", 0, KEY_QUERY_VALUE, &readOnly), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(readOnly, u"Text", 0, REG_SZ, data, 2), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExW(readOnly, u"New", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegEnumKeyExW(readOnly, 0, name, &(chars = 8), nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);

  // A key with sub-keys stays; a deleted key's handles say so; closed handles are gone for good.
  RegCloseKey(Create(key, u"Child\\Grandchild"));
  // Creating the path made both levels, so Child can go only after Grandchild has.
  EXPECT_EQ(RegDeleteKeyW(key, u"Child"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(key, u"child\\GRANDCHILD"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(key, u"Child"), ERROR_SUCCESS);
  // Both key and readOnly are still open on the deleted key. Using it then fails, but closing
  // still succeeds once.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Codes"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(readOnly, u"Text", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  RegCloseKey(readOnly);

  // Limits the stored form keeps: key names of at most 255 characters.
  std::u16string longName(256, u'k');
  // With 256 characters the name is one over the limit.
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, longName.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
            ERROR_INVALID_PARAMETER);
}
