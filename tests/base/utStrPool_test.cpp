#include "base/utStrPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utHash.h"

namespace {

TEST(UtStrPool, EqualTextsAreEqualPointers) {
  utStrPool_C pool(1024);
  EXPECT_EQ(pool.Intern(nullptr), utStrPool_C::EmptyText());
  EXPECT_EQ(pool.Intern(u""), utStrPool_C::EmptyText());
  std::u16string a = u"name", b = u"name";
  const char16_t* first = pool.Intern(a.c_str());
  EXPECT_NE(first, a.c_str());
  EXPECT_EQ(pool.Intern(b.c_str()), first);
  EXPECT_EQ(pool.Intern(first), first);
  EXPECT_EQ(std::u16string(first), u"name");
  EXPECT_NE(pool.Intern(u"Name"), first);
  EXPECT_TRUE(pool.Contains(first));
  EXPECT_FALSE(pool.Contains(a.c_str()));
  EXPECT_EQ(utStrPool_C::Hash(u"ab"), 971u);
}

// Texts larger than an arena, and texts that no arena has room for, keep their one pointer.
TEST(UtStrPool, LongTextsStayUnique) {
  for (std::uint32_t arena : {1024u, 4096u, 1048576u}) {
    SCOPED_TRACE(arena);
    utStrPool_C pool(arena);
    std::vector<const char16_t*> interned;
    for (std::size_t length : {10u, 2000u, 2043u, 2044u, 3000u, 600000u}) {
      const std::u16string text(length, u'a' + static_cast<char16_t>(length % 20));
      const char16_t* p = pool.Intern(text.c_str());
      EXPECT_EQ(std::u16string(p), text);
      const std::u16string copy = text;
      EXPECT_EQ(pool.Intern(copy.c_str()), p) << length;
      EXPECT_EQ(pool.Intern(p), p);
      interned.push_back(p);
    }
    // Everything already interned is still there, unchanged.
    EXPECT_EQ(std::u16string(interned[0]), std::u16string(10, u'a' + 10));
    EXPECT_GT(pool.GetUsedBytes(), 0u);
    EXPECT_LE(pool.GetUsedBytes(), pool.GetTotalBytes());
  }
}

TEST(UtStrPool, FullArenasGetNewOnes) {
  utStrPool_C pool(1024);
  std::vector<std::pair<std::u16string, const char16_t*>> texts;
  for (int i = 0; i < 3000; ++i) {
    std::u16string text = u"text-" + std::u16string(static_cast<std::size_t>(i % 50), u'x');
    text += static_cast<char16_t>(u'A' + i % 26);
    text += static_cast<char16_t>(0x100 + i);
    texts.emplace_back(text, pool.Intern(text.c_str()));
  }
  EXPECT_GT(pool.GetTotalBytes(), 1024u);
  for (const auto& [text, p] : texts) {
    EXPECT_EQ(pool.Intern(text.c_str()), p);
    EXPECT_EQ(std::u16string(p), text);
  }
}

struct Node {
  std::uint32_t key;
  Node* next = nullptr;
};

utHash_C MakeTable() {
  return utHash_C(
      [](const void* n) { return static_cast<const Node*>(n)->key; },
      [](const void* k) { return *static_cast<const std::uint32_t*>(k); },
      [](const void* n, const void* k) { return static_cast<const Node*>(n)->key == *static_cast<const std::uint32_t*>(k); },
      [](const void* n) -> void* { return static_cast<const Node*>(n)->next; },
      [](void* n, void* next) { static_cast<Node*>(n)->next = static_cast<Node*>(next); }, 512);
}

TEST(UtHash, FindInsertRemoveAndDoubling) {
  utHash_C table = MakeTable();
  std::vector<Node> nodes(3000);
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    nodes[i].key = i % 1500;  // every key twice
    table.Insert(&nodes[i]);
    if (i == 2047) {
      EXPECT_EQ(table.GetBucketCount(), 512u);
    }
    if (i == 2048) {
      EXPECT_EQ(table.GetBucketCount(), 1024u);
    }
  }
  EXPECT_EQ(table.GetNodeCount(), 3000u);
  // A node inserted after the doubling heads its chain.
  std::uint32_t key = 1000;
  EXPECT_EQ(table.Find(&key, false), &nodes[2500]);
  EXPECT_EQ(table.Find(&key, true), &nodes[2500]);
  EXPECT_EQ(table.Find(&key, false), &nodes[1000]);
  EXPECT_FALSE(table.Remove(&nodes[2500]));
  EXPECT_TRUE(table.Remove(&nodes[1000]));
  EXPECT_EQ(table.Find(&key, false), nullptr);
  key = 1499;
  EXPECT_EQ(table.Find(&key, false), &nodes[2999]);
  EXPECT_EQ(table.GetNodeCount(), 3000u);  // unlinking does not lower the count
  // A node taken out and put back in brings no stale chain along.
  table.Insert(&nodes[2500]);
  key = 1000;
  EXPECT_EQ(table.Find(&key, true), &nodes[2500]);
  EXPECT_EQ(table.Find(&key, false), nullptr);
}

}  // namespace
