/*
 * Pins down the byte layouts CRegistryEx stores and the limits within which it reads them back.
 * Fixture tests write through reg and look at the result with RawValue, which uses the registry
 * API directly. The archive test covers the counted format of WriteObject without a registry, and
 * the search test builds a small key tree under HKEY_LOCAL_MACHINE. Several cases check that a
 * failed or mismatched read leaves the caller's variable as it was.
 */
#include "base/RegistryEx.h"

#include <gtest/gtest.h>

#include "base/CollectionArchive.h"

namespace {

const std::u16string kKey = u"Software\\Vevoziz\\RegistryExTest";

std::vector<uint8_t> RawValue(const std::u16string& name, DWORD* type = nullptr) {
  HKEY key = nullptr;
  std::vector<uint8_t> data(8192);
  // The size goes in as the buffer's capacity and comes back as the value's byte count, which the
  // resize below cuts the vector to.
  DWORD size = static_cast<DWORD>(data.size()), t = 0;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, &t, data.data(), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  data.resize(size);
  if (type) *type = t;
  return data;
}

}  // namespace

// Outside the anonymous namespace: the tests derive from it.
class RegistryEx : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes the framework skip the test body, so no test runs without its
  // key.
  void SetUp() override { ASSERT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, kKey)); }
  CRegistryEx reg{HKEY_CURRENT_USER};
};

TEST_F(RegistryEx, StoredLayouts) {
  ASSERT_TRUE(reg.WriteRect(u"rect", RegRect_S{1, 2, 3, 4}));
  DWORD type;
  // A 16-bit count of 5, then five 32-bit little-endian numbers: top, bottom, left, right and a
  // zero. The order differs from the struct's, so values already stored depend on it.
  EXPECT_EQ(RawValue(u"rect", &type), (std::vector<uint8_t>{5, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0,
                                                           0, 0, 0, 0}));
  EXPECT_EQ(type, REG_BINARY);
  RegRect_S rect;
  ASSERT_TRUE(reg.ReadRect(u"rect", rect));
  EXPECT_EQ((std::vector<int>{rect.left, rect.top, rect.right, rect.bottom}), (std::vector<int>{1, 2, 3, 4}));

  ASSERT_TRUE(reg.WritePoint(u"point", RegPoint_S{-7, 9}));
  // A point takes the same space as a rectangle: 2 bytes of count and 5 * 4 bytes of numbers.
  EXPECT_EQ(RawValue(u"point").size(), 22u);
  RegPoint_S point;
  ASSERT_TRUE(reg.ReadPoint(u"point", point));
  EXPECT_EQ(point.x, -7);
  EXPECT_EQ(point.y, 9);

  ASSERT_TRUE(reg.WriteString(u"text", u"abc"));
  // The size is in bytes and includes the closing zero: four characters of two bytes.
  EXPECT_EQ(reg.GetSize(), 8u);
  EXPECT_EQ(RawValue(u"text", &type), (std::vector<uint8_t>{'a', 0, 'b', 0, 'c', 0, 0, 0}));
  EXPECT_EQ(type, REG_SZ);

  ASSERT_TRUE(reg.WriteObject(u"strings", std::vector<std::u16string>{u"ab"}));
  // One string: count 1, the marker FF FE FF, length 2 in characters, then the text without a
  // closing zero.
  EXPECT_EQ(RawValue(u"strings"), (std::vector<uint8_t>{1, 0, 0xFF, 0xFE, 0xFF, 2, 'a', 0, 'b', 0}));
}

TEST(CollectionArchive, LongCountsAndTextsAndDamagedData) {
  ArchiveBytes bytes = ArchiveStore(std::vector<uint8_t>(70000, 7));
  // A count too big for 16 bits is written as FF FF followed by 32 bits; 70000 is 0x00011170,
  // lowest byte first.
  EXPECT_EQ((ArchiveBytes(bytes.begin(), bytes.begin() + 6)), (ArchiveBytes{0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}));
  EXPECT_EQ(ArchiveLoadBytes(bytes.data(), bytes.size())->size(), 70000u);

  std::vector<std::u16string> texts{std::u16string(300, u'x'), u"", u"\u00e9t\u00e9"};
  ArchiveBytes stored = ArchiveStore(texts);
  // Skips the two count bytes. After the marker, FF says that a 16-bit length follows, and 300 is
  // 0x012C.
  EXPECT_EQ((ArchiveBytes(stored.begin() + 2, stored.begin() + 8)), (ArchiveBytes{0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}));
  EXPECT_EQ(*ArchiveLoadStrings(stored.data(), stored.size()), texts);
  // The cuts fall inside the count, right after the first string's marker, and one byte before the
  // end.
  for (size_t cut : {size_t{1}, size_t{5}, stored.size() - 1}) {
    EXPECT_FALSE(ArchiveLoadStrings(stored.data(), cut)) << cut;
  }
  // Claims 4294967295 elements with two bytes behind it, so the load has to be refused and the
  // count not believed.
  ArchiveBytes hugeCount{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2};
  EXPECT_FALSE(ArchiveLoadDwords(hugeCount.data(), hugeCount.size()));
}

TEST_F(RegistryEx, ArraysKeepTheirCountAndOtherTypesLeaveCollectionsAlone) {
  ASSERT_TRUE(reg.WriteObject(u"five", std::vector<uint32_t>{10, 20, 30, 40, 50}));
  // The vector's size on entry is the number of elements asked for. Three get the first three,
  // none stays empty, and seven get five and then zeros in place of the old 99s.
  std::vector<uint32_t> three(3, 99), empty, seven(7, 99);
  ASSERT_TRUE(reg.ReadArray(u"five", three));
  EXPECT_EQ(three, (std::vector<uint32_t>{10, 20, 30}));
  ASSERT_TRUE(reg.ReadArray(u"five", empty));
  EXPECT_TRUE(empty.empty());
  ASSERT_TRUE(reg.ReadArray(u"five", seven));
  EXPECT_EQ(seven, (std::vector<uint32_t>{10, 20, 30, 40, 50, 0, 0}));

  std::list<std::u16string> list{u"keep"};
  ASSERT_TRUE(reg.WriteString(u"sz", u"text"));
  // A value of another type counts as a successful read but does not touch the list, so true alone
  // does not mean that new data arrived.
  EXPECT_TRUE(reg.ReadStringList(u"sz", list));
  EXPECT_EQ(list, (std::list<std::u16string>{u"keep"}));
  ASSERT_TRUE(reg.WriteObject(u"list", std::list<std::u16string>{u"one", u"two"}));
  ASSERT_TRUE(reg.ReadStringList(u"list", list));
  EXPECT_EQ(list, (std::list<std::u16string>{u"one", u"two"}));

  std::vector<uint16_t> words{1, 2};
  ASSERT_TRUE(reg.WriteObject(u"words", std::vector<uint16_t>{5, 6, 7}));
  ASSERT_TRUE(reg.ReadArray(u"words", words));
  EXPECT_EQ(words, (std::vector<uint16_t>{5, 6}));

  uint8_t damaged[] = {9, 0, 1, 2};  // claims nine bytes, holds two
  // Written through the API because WriteObject would store a correct count.
  HKEY key = nullptr;
  RegOpenKeyExW(HKEY_CURRENT_USER, kKey.c_str(), 0, KEY_ALL_ACCESS, &key);
  RegSetValueExW(key, u"damaged", 0, REG_BINARY, damaged, sizeof damaged);
  RegCloseKey(key);
  std::vector<uint8_t> bytes{42};
  EXPECT_FALSE(reg.ReadArray(u"damaged", bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{42}));
}

TEST_F(RegistryEx, SizeLimitsOfReadsAndWrites) {
  // The refusal comes before anything is stored, as the next check shows.
  EXPECT_FALSE(reg.WriteObject(u"big", std::vector<uint8_t>(5000, 1)));
  EXPECT_FALSE(reg.ValueExists(u"big"));
  ASSERT_TRUE(reg.WriteString(u"long", std::u16string(100, u'x')));  // 202 bytes
  std::u16string text = u"old";
  // 99 characters and a zero, 200 bytes, still fit a string read; one more character gives
  // ERROR_MORE_DATA and leaves the old text.
  EXPECT_FALSE(reg.ReadString(u"long", text));
  EXPECT_EQ(reg.GetResult(), ERROR_MORE_DATA);
  EXPECT_EQ(text, u"old");
  ASSERT_TRUE(reg.WriteString(u"fits", std::u16string(99, u'y')));
  ASSERT_TRUE(reg.ReadString(u"fits", text));
  EXPECT_EQ(text, std::u16string(99, u'y'));

  uint8_t buffer[4] = {};
  // ReadBinary returns the stored bytes with their count in front: 3, 0, 1, 2, 3. Four bytes are
  // therefore too few, and the first element sits at index 2.
  ASSERT_TRUE(reg.WriteObject(u"bytes", std::vector<uint8_t>{1, 2, 3}));  // five bytes stored
  EXPECT_FALSE(reg.ReadBinary(u"bytes", buffer, 4));
  uint8_t wide[8] = {};
  ASSERT_TRUE(reg.ReadBinary(u"bytes", wide, 8));
  EXPECT_EQ(wide[2], 1);

  ASSERT_TRUE(reg.WriteDword(u"n", 0xFFFFFFFE));
  int32_t n = 0;
  ASSERT_TRUE(reg.ReadDword(u"n", n));
  EXPECT_EQ(n, -2);
  // This call returns the API's result code, so success is ERROR_SUCCESS and not true.
  EXPECT_EQ(reg.WriteDwordRaw(u"raw", 5), ERROR_SUCCESS);
  ASSERT_TRUE(reg.DeleteValue(u"raw"));
  EXPECT_FALSE(reg.ValueExists(u"raw"));
  EXPECT_EQ(reg.GetResult(), ERROR_FILE_NOT_FOUND);
}

TEST(RegistryExSearch, ListsKeysAndFindsTheFirstMatchDepthFirst) {
  const std::u16string base = u"SYSTEM\\VevozizTest\\Modems";
  // An empty description creates the key without a DriverDesc value.
  auto make = [&](const std::u16string& sub, const std::u16string& desc) {
    CRegistryEx key(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.CreateKey(HKEY_LOCAL_MACHINE, base + sub));
    if (!desc.empty()) key.WriteString(u"DriverDesc", desc);
  };
  make(u"\\0000", u"OTHER MODEM");
  make(u"\\0001", u"");
  // The match lies below 0001, which has no description itself. A search that finished one level
  // before going deeper would return 0002.
  make(u"\\0001\\Inner", u"USB SERIAL LINK");
  make(u"\\0002", u"USB SERIAL LINK");

  CRegistryEx reg(HKEY_LOCAL_MACHINE);
  std::vector<std::u16string> names{u"stale"};
  ASSERT_TRUE(reg.EnumSubKeys(base, names));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"0000", u"0001", u"0002"}));
  ASSERT_TRUE(reg.EnumValueNames(base + u"\\0000", names));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"DriverDesc"}));
  EXPECT_FALSE(reg.EnumSubKeys(base + u"\\missing", names));

  EXPECT_EQ(reg.FindKeyByValue(base, u"DriverDesc", u"usb serial link"), base + u"\\0001\\Inner");
  EXPECT_EQ(reg.FindKeyByValue(base, u"DriverDesc", u"nothing like it"), u"");

  ASSERT_TRUE(reg.DeleteKey(HKEY_LOCAL_MACHINE, base + u"\\0002"));
  ASSERT_TRUE(reg.EnumSubKeys(base, names));
  // Inner is not counted, because only direct subkeys are listed.
  EXPECT_EQ(names.size(), 2u);
}
