/*
 * Checks the registry classes from both sides: what their typed getters and setters answer, and
 * what type and bytes the key then holds. Raw and PutRaw talk to the registry API directly, so a
 * fault in the classes cannot hide itself by being made once on writing and again on reading. Most
 * tests share the key at kOptions, seed it with PutRaw before Open where loaded values matter, and
 * use a second CRegistry when a value must come from the key and not from entries already in
 * memory. The first test needs that key to be absent when it starts.
 */
#include "base/Registry.h"
#include "tests/support/test_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

constexpr const char16_t* kOptions = u"Software\\Vevoziz\\Options";

struct Stored {
  // A default Stored, REG_NONE with no bytes, is what Raw returns for a missing key or value, so
  // comparing with Stored{} asserts absence.
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  // Compares type and bytes together, so the right bytes under the wrong registry type still fail
  // a test.
  bool operator==(const Stored&) const = default;
};

// A value as the registry holds it, read past the classes under test.
Stored Raw(const char16_t* name, const char16_t* path = kOptions) {
  Stored s;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return s;
  DWORD size = 0;
  // Without a buffer this query yields only the type and the byte count; the second one then fills
  // a vector of exactly that size.
  if (RegQueryValueExW(key, name, nullptr, &s.type, nullptr, &size) == ERROR_SUCCESS) {
    s.data.resize(size);
    RegQueryValueExW(key, name, nullptr, &s.type, s.data.data(), &size);
  }
  RegCloseKey(key);
  return s;
}

// The length is in bytes, not in elements of T, so callers with char16_t data must double their
// character count.
template <class T>
Stored Of(DWORD type, const T* data, std::size_t bytes) {
  auto p = reinterpret_cast<const BYTE*>(data);
  return {type, std::vector<BYTE>(p, p + bytes)};
}
// Counts the closing zero as part of the value: "-5" is stored as three characters, six bytes.
Stored Sz(const std::u16string& text) { return Of(REG_SZ, text.c_str(), (text.size() + 1) * 2); }
// Adds no zeros of its own. The caller spells out every terminator, including the one that ends
// the list, and an empty text means a value of zero bytes.
Stored Multi(const std::u16string& data) { return Of(REG_MULTI_SZ, data.data(), data.size() * 2); }

// Returns void because a failing ASSERT_EQ leaves the function with a plain return. Only this
// helper stops then; the calling test runs on with the failure recorded.
void PutRaw(const char16_t* name, const Stored& value, const char16_t* path = kOptions) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, value.type, value.data.data(), DWORD(value.data.size())), ERROR_SUCCESS);
  RegCloseKey(key);
}

// Narrows each UTF-16 unit to one char, which is good enough for the plain ASCII names printed in
// failure messages.
std::string Ascii(std::u16string_view text) { return std::string(text.begin(), text.end()); }

}  // namespace

TEST(Registry, MissingKeyReadsAsDefaultsAndWritingWithCreateMakesIt) {
  {
    // With flags 0 a missing key makes Open fail, yet GetEntry still hands out a usable entry that
    // answers zero or empty text.
    CRegistry reg(0);
    EXPECT_FALSE(reg.Open(kOptions, HKEY_CURRENT_USER, KEY_READ));
    CRegEntry& entry = reg.GetEntry(u"Width");
    EXPECT_EQ(entry.GetInt(), 0);
    EXPECT_FALSE(entry.GetBool());
    EXPECT_EQ(entry.GetDouble(), 0.0);
    EXPECT_EQ(entry.GetDword(), 0u);
    EXPECT_EQ(std::u16string(entry.GetString()), u"");
    EXPECT_EQ(entry.GetItemCount(), 0u);
    entry.SetInt(3);  // no key open: the entry alone changes
    EXPECT_EQ(entry.GetInt(), 3);
  }
  EXPECT_FALSE(RegistryKeyExists(kOptions, HKEY_CURRENT_USER)) << "reading created nothing";

  // CREATE is what makes Open succeed on the key that was just shown to be absent.
  CRegistry reg(CRegistry::CREATE);
  ASSERT_TRUE(reg.Open(kOptions, HKEY_CURRENT_USER, KEY_ALL_ACCESS));
  // Integers, booleans and doubles are stored as text; only SetDword writes a REG_DWORD. A double
  // gets six decimals, so 0.5 becomes "0.500000".
  reg.GetEntry(u"Int").SetInt(-5);
  reg.GetEntry(u"Bool").SetBool(true);
  reg.GetEntry(u"Double").SetDouble(0.5);
  reg.GetEntry(u"Dword").SetDword(7);
  const BYTE bytes[] = {1, 2, 3};
  reg.GetEntry(u"Bytes").SetBinary(bytes, 3);
  reg.GetEntry(u"Nothing").SetBinary(bytes, 0);
  EXPECT_TRUE(RegistryKeyExists(kOptions, HKEY_CURRENT_USER));
  EXPECT_EQ(Raw(u"Int"), Sz(u"-5"));
  EXPECT_EQ(Raw(u"Bool"), Sz(u"1"));
  EXPECT_EQ(Raw(u"Double"), Sz(u"0.500000"));
  DWORD seven = 7;
  EXPECT_EQ(Raw(u"Dword"), Of(REG_DWORD, &seven, 4));
  EXPECT_EQ(Raw(u"Bytes"), Of(REG_BINARY, bytes, 3));
  EXPECT_EQ(Raw(u"Nothing"), Stored{}) << "a zero-length binary changes nothing";
  EXPECT_EQ(reg.GetEntry(u"Nothing").GetBinaryLength(), 0u);
}

// Seeds one value per odd format and runs the text, integer, boolean, double and DWORD getters
// over each, since they parse the same text by different rules.
TEST(Registry, TypedReadersConvertWhatTheKeyHolds) {
  DWORD max = 4294967295u;
  PutRaw(u"Max", Of(REG_DWORD, &max, 4));
  PutRaw(u"Hex", Sz(u"0x1A"));
  // The leading zero separates the parsers: GetInt reads decimal 10, while GetDword takes the
  // prefix as octal and gives 8. In the same way "0x1A" is 0 for GetInt, which stops at the x, but
  // 26 for GetDword.
  PutRaw(u"Octal", Sz(u"010"));
  PutRaw(u"Negative", Sz(u"-1"));
  // Too large for 32 bits, so each integer getter stops at its own maximum, 2147483647 or
  // 4294967295, while GetDouble keeps the full number.
  PutRaw(u"Huge", Sz(u"99999999999"));
  // Leading blanks are skipped and parsing ends at the first letter. As a DWORD, -12 wraps to
  // 4294967296 - 12 = 4294967284.
  PutRaw(u"Lead", Sz(u"  -12abc"));
  PutRaw(u"Real", Sz(u"2.5e1x"));
  PutRaw(u"Words", Sz(u"yes"));
  // Sixteen bytes are the seven characters and the literal's own zero. The text getter stops at
  // the inner zero and gives "42", and GetInt parses that, but GetDword answers 0 for a binary
  // value.
  PutRaw(u"BinText", Of(REG_BINARY, u"42\0junk", 16));
  // REG_EXPAND_SZ is neither expanded nor returned as it stands: it reads like the absent value in
  // the last row.
  PutRaw(u"Expand", Of(REG_EXPAND_SZ, u"%HOME%", 14));

  CRegistry reg(0);
  ASSERT_TRUE(reg.Open(kOptions, HKEY_CURRENT_USER, KEY_READ));
  struct Case {
    const char16_t* name;
    std::u16string text;
    int integer;
    double real;
    DWORD dword;
  } cases[] = {
      {u"Max", u"4294967295", -1, 4294967295.0, 4294967295u},
      {u"Hex", u"0x1A", 0, 26.0, 26},
      {u"Octal", u"010", 10, 10.0, 8},
      {u"Negative", u"-1", -1, -1.0, 4294967295u},
      {u"Huge", u"99999999999", 2147483647, 99999999999.0, 4294967295u},
      {u"Lead", u"  -12abc", -12, -12.0, 4294967284u},
      {u"Real", u"2.5e1x", 2, 25.0, 2},
      {u"Words", u"yes", 0, 0.0, 0},
      {u"BinText", u"42", 42, 42.0, 0},
      {u"Expand", u"", 0, 0.0, 0},
      {u"Absent", u"", 0, 0.0, 0},
  };
  for (const Case& c : cases) {
    CRegEntry& e = reg.GetEntry(c.name);
    EXPECT_EQ(std::u16string(e.GetString()), c.text) << Ascii(c.name);
    EXPECT_EQ(e.GetInt(), c.integer) << Ascii(c.name);
    // The boolean follows GetInt and not the other getters, so "0x1A" is false although GetDword
    // sees 26.
    EXPECT_EQ(e.GetBool(), c.integer != 0);
    EXPECT_DOUBLE_EQ(e.GetDouble(), c.real) << Ascii(c.name);
    EXPECT_EQ(e.GetDword(), c.dword) << Ascii(c.name);
  }
  // Names are matched without case, and both spellings give the same object, not two entries with
  // equal values.
  EXPECT_EQ(&reg.GetEntry(u"LastPanel"), &reg.GetEntry(u"lastpanel"));
}

TEST(Registry, ListsLoadEditAndRewriteWhole) {
  // The explicit length is needed because a plain literal would end at its first zero. The five
  // characters are a, zero, b, zero and the zero that ends the list.
  PutRaw(u"Recent", Multi(std::u16string(u"a\0b\0\0", 5)));
  PutRaw(u"Unended", Multi(std::u16string(u"a\0bc", 4)));
  CRegistry reg(0);
  ASSERT_TRUE(reg.Open(kOptions, HKEY_CURRENT_USER, KEY_ALL_ACCESS));
  CRegEntry& recent = reg.GetEntry(u"Recent");
  ASSERT_TRUE(recent.IsMulti());
  EXPECT_EQ(recent.GetItemCount(), 2u);
  // The length counts characters with all zeros included: 2 for a, 2 for b and 1 for the end.
  EXPECT_EQ(recent.GetMultiLength(), 5u);
  EXPECT_EQ(std::u16string(recent.GetString()), u"a");
  EXPECT_EQ(reg.GetEntry(u"Unended").GetItemCount(), 1u) << "a string without its zero is not taken";

  // Index 2 equals the item count, so this appends. An edit writes the entire list back: 2 + 2 + 4
  // + 1 = 9 characters.
  recent.SetItem(2, u"ccc");
  EXPECT_EQ(Raw(u"Recent"), Multi(std::u16string(u"a\0b\0ccc\0\0", 9)));
  recent.SetItem(0, u"A");
  recent.RemoveItem(1);
  EXPECT_EQ(Raw(u"Recent"), Multi(std::u16string(u"A\0ccc\0\0", 7)));

  char16_t buffer[16];
  // Filling with a marker makes a write past the given count visible in buffer[5].
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // Two of the five characters go to the closing zeros and two to "A" with its own, which leaves
  // one for the second item.
  EXPECT_EQ(std::u16string(recent.GetMulti(buffer, 5), 5), std::u16string(u"A\0c\0\0", 5)) << "cut, still ended";
  EXPECT_EQ(buffer[5], u'#') << "nothing beyond the count";
  EXPECT_EQ(std::u16string(recent.GetMulti(buffer, 16), 7), std::u16string(u"A\0ccc\0\0", 7));
  EXPECT_EQ(reg.GetEntry(u"Absent").GetMulti(buffer, 16)[0], u'\0');

  // Items move down after a removal, so index 0 is removed twice to empty the list.
  recent.RemoveItem(0);
  recent.RemoveItem(0);
  EXPECT_EQ(Raw(u"Recent"), Multi(u"")) << "an empty list";
  EXPECT_EQ(recent.GetMultiLength(), 0u);
}

// Values beyond 2048 bytes, and names beyond 259 characters, used to be skipped when the key was read.
TEST(Registry, LongValuesReadBackWhole) {
  // At two bytes a character this needs 10002 bytes with its zero.
  const std::u16string longText(5000, u'x');
  const std::vector<BYTE> longBytes(10000, 0x5A);
  const std::u16string longItem(3000, u'y');
  const std::u16string longName(300, u'n');
  {
    CRegistry reg(CRegistry::CREATE);
    ASSERT_TRUE(reg.Open(kOptions, HKEY_CURRENT_USER, KEY_ALL_ACCESS));
    reg.GetEntry(u"Text").SetString(longText.c_str());
    reg.GetEntry(u"Bytes").SetBinary(longBytes.data(), DWORD(longBytes.size()));
    reg.GetEntry(u"List").SetItem(0, longItem.c_str());
    reg.GetEntry(u"List").SetItem(1, u"short");
    reg.GetEntry(longName.c_str()).SetInt(12);
    EXPECT_EQ(std::u16string(reg.GetEntry(u"Text").GetString()), longText);
  }
  // A new object after the first has gone out of scope, so these values can come only from the
  // key.
  CRegistry reg(0);
  ASSERT_TRUE(reg.Open(kOptions, HKEY_CURRENT_USER, KEY_READ));
  EXPECT_EQ(std::u16string(reg.GetEntry(u"Text").GetString()), longText);
  // Twice the stored size: GetBinary takes a capacity, and only the first 10000 bytes are
  // compared.
  std::vector<BYTE> bytes(20000);
  EXPECT_EQ(reg.GetEntry(u"Bytes").GetBinaryLength(), longBytes.size());
  reg.GetEntry(u"Bytes").GetBinary(bytes.data(), DWORD(bytes.size()));
  EXPECT_TRUE(std::equal(longBytes.begin(), longBytes.end(), bytes.begin()));
  ASSERT_EQ(reg.GetEntry(u"List").GetItemCount(), 2u);
  EXPECT_EQ(std::u16string(reg.GetEntry(u"List").GetItem(0)), longItem);
  // 3000 characters and a zero, "short" and a zero, then the zero that ends the list: 3008.
  EXPECT_EQ(reg.GetEntry(u"List").GetMultiLength(), 3000u + 1 + 5 + 1 + 1);
  EXPECT_EQ(reg.GetEntry(longName.c_str()).GetInt(), 12);

  // A name longer than an entry holds is not read into the entry of its first 2047 characters.
  const std::u16string tooLong(2100, u'z');
  PutRaw(tooLong.c_str(), Sz(u"far"));
  CRegistry again(0);
  ASSERT_TRUE(again.Open(kOptions, HKEY_CURRENT_USER, KEY_READ));
  EXPECT_EQ(std::u16string(again.GetEntry(tooLong.substr(0, 2047).c_str()).GetString()), u"");
  // The overlong name is passed over without ending the load, so the other values still arrive.
  EXPECT_EQ(std::u16string(again.GetEntry(u"Text").GetString()), longText);
}

TEST(Registry, EntriesLiveAcrossReopenOfTheSamePathOnly) {
  PutRaw(u"Name", Sz(u"options"));
  PutRaw(u"Name", Sz(u"other"), u"Software\\Vevoziz\\Other");
  CRegistry reg(0);
  ASSERT_TRUE(reg.Open(kOptions, HKEY_CURRENT_USER, KEY_ALL_ACCESS));
  CRegEntry* entry = &reg.GetEntry(u"Name");
  // The same path in other letter case counts as the same key, so references taken before the
  // reopen stay good.
  ASSERT_TRUE(reg.Open(u"software\\VEVOZIZ\\options", HKEY_CURRENT_USER, KEY_ALL_ACCESS));
  EXPECT_EQ(&reg.GetEntry(u"NAME"), entry);
  // For a different path the name must give the new key's value. The entry pointer taken above is
  // not used after this Open.
  ASSERT_TRUE(reg.Open(u"Software\\Vevoziz\\Other", HKEY_CURRENT_USER, KEY_ALL_ACCESS));
  EXPECT_EQ(std::u16string(reg.GetEntry(u"Name").GetString()), u"other");

  // Delete removes the value from the key; the entry keeps answering its value.
  CRegEntry& name = reg.GetEntry(u"Name");
  EXPECT_TRUE(name.Delete());
  EXPECT_EQ(Raw(u"Name", u"Software\\Vevoziz\\Other"), Stored{});
  EXPECT_EQ(std::u16string(name.GetString()), u"other");
  // The value is already gone from the key, so a second Delete reports failure although the entry
  // still holds "other".
  EXPECT_FALSE(name.Delete());
  reg.Close();
  EXPECT_FALSE(reg.GetEntry(u"Name").Delete()) << "no key open";
}

TEST(Registry, OnDemandRefreshAndCacheOnly) {
  {
    CRegistry onDemand(CRegistry::CREATE | CRegistry::ON_DEMAND);
    // Opened for reading only, yet SetInt and Delete below still reach the key because of
    // ON_DEMAND.
    ASSERT_TRUE(onDemand.Open(kOptions, HKEY_CURRENT_USER, KEY_READ));
    onDemand.GetEntry(u"Width").SetInt(640);  // opened for the write alone
    EXPECT_EQ(Raw(u"Width"), Sz(u"640"));
    EXPECT_TRUE(onDemand.GetEntry(u"Width").Delete());
    EXPECT_EQ(Raw(u"Width"), Stored{});
  }
  PutRaw(u"Shared", Sz(u"1"));
  // Both objects are opened while the value is "1". After the outside write, the one with REFRESH
  // reads "2" and the one without flags still answers from its loaded entry.
  CRegistry fresh(CRegistry::ON_DEMAND | CRegistry::REFRESH), cached(0);
  ASSERT_TRUE(fresh.Open(kOptions, HKEY_CURRENT_USER, KEY_READ));
  ASSERT_TRUE(cached.Open(kOptions, HKEY_CURRENT_USER, KEY_READ));
  PutRaw(u"Shared", Sz(u"2"));  // another writer
  EXPECT_EQ(std::u16string(fresh.GetEntry(u"Shared").GetString()), u"2");
  EXPECT_EQ(std::u16string(cached.GetEntry(u"Shared").GetString()), u"1");

  CRegistry cacheOnly(CRegistry::CACHE_ONLY);
  // Full access is requested so that the unchanged key can be put down to CACHE_ONLY and not to
  // missing rights.
  ASSERT_TRUE(cacheOnly.Open(kOptions, HKEY_CURRENT_USER, KEY_ALL_ACCESS));
  cacheOnly.GetEntry(u"Shared").SetInt(3);
  EXPECT_EQ(cacheOnly.GetEntry(u"Shared").GetInt(), 3);
  EXPECT_EQ(Raw(u"Shared"), Sz(u"2"));
}

TEST(Registry, AssignmentCopiesTheValueAndMissingName) {
  PutRaw(u"List", Multi(std::u16string(u"x\0y\0\0", 5)));
  CRegistry from(0), to(CRegistry::CREATE);
  ASSERT_TRUE(from.Open(kOptions, HKEY_CURRENT_USER, KEY_READ));
  ASSERT_TRUE(to.Open(u"Software\\Vevoziz\\Copy", HKEY_CURRENT_USER, KEY_ALL_ACCESS));
  // An entry fetched under an empty name takes its name from the source on assignment. The entry
  // "Text" below already has one and keeps it.
  CRegEntry& copy = to.GetEntry(u"");
  copy = from.GetEntry(u"List");
  EXPECT_EQ(copy.Name(), u"List");
  EXPECT_EQ(Raw(u"List", u"Software\\Vevoziz\\Copy"), Multi(std::u16string(u"x\0y\0\0", 5)));
  to.GetEntry(u"Text") = from.GetEntry(u"Absent");  // an empty entry copies as the number 0
  DWORD zero = 0;
  EXPECT_EQ(Raw(u"Text", u"Software\\Vevoziz\\Copy"), Of(REG_DWORD, &zero, 4));
}

TEST(Registry, DeleteKeyRemovesTheWholeTree) {
  // Creating a key also creates its missing parents, so these calls build a tree with a nested
  // branch and a flat one.
  PutRaw(u"V", Sz(u"1"), u"Software\\Vevoziz\\Tree\\A\\Deep");
  PutRaw(u"V", Sz(u"1"), u"Software\\Vevoziz\\Tree\\B");
  // A value in the parent key, to show that the deletion stops at Tree.
  PutRaw(u"Keep", Sz(u"1"), u"Software\\Vevoziz");
  CRegistry reg(0);
  ASSERT_TRUE(reg.Open(u"Software\\Vevoziz\\Tree", HKEY_CURRENT_USER, KEY_ALL_ACCESS));
  EXPECT_TRUE(reg.SubKeyExists(u"a"));
  EXPECT_FALSE(reg.SubKeyExists(u"C"));
  // Removes the open key itself with all below it and leaves the object closed, so later questions
  // about subkeys answer false.
  reg.DeleteKey();
  EXPECT_FALSE(RegistryKeyExists(u"Software\\Vevoziz\\Tree", HKEY_CURRENT_USER));
  EXPECT_FALSE(reg.SubKeyExists(u"A")) << "closed after deleting";
  EXPECT_EQ(Raw(u"Keep", u"Software\\Vevoziz"), Sz(u"1"));
}

TEST(Registry, NumbersStayInTheCFormUnderACommaLocale) {
  const vztest::TestLocale locale;
  // If the locale had not changed, a point would be written anyway and the test would prove
  // nothing.
  ASSERT_TRUE(locale.Switched());
  CRegistry reg(CRegistry::CREATE);
  ASSERT_TRUE(reg.Open(kOptions, HKEY_CURRENT_USER, KEY_ALL_ACCESS));
  reg.GetEntry(u"Scale").SetDouble(1234.5);
  EXPECT_EQ(Raw(u"Scale"), Sz(u"1234.500000"));
  CRegistry again(0);
  ASSERT_TRUE(again.Open(kOptions, HKEY_CURRENT_USER, KEY_READ));
  EXPECT_EQ(again.GetEntry(u"Scale").GetDouble(), 1234.5);
  // The locale belongs to the whole process, so it is set back before other tests run.
  std::setlocale(LC_ALL, "C");
}
