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
    EXPECT_TRUE(pool.Contains(p));
    EXPECT_TRUE(pool.Contains(p + text.size()));
    EXPECT_FALSE(pool.Contains(text.c_str()));
    EXPECT_EQ(pool.Intern(text.c_str()), p);
    EXPECT_EQ(std::u16string(p), text);
  }
}

// A new text goes into the newest arena that has room for it, older ones included, before a new arena
// is added. The sizes (16 bytes of head, the units and their 0, rounded to 8) fill both arenas exactly.
TEST(UtStrPool, NewestArenaWithRoomFirst) {
  utStrPool_C pool(1024);
  struct Step {
    std::size_t length;
    std::uint32_t total;
  } steps[] = {
      {400, 1024},   // 824 bytes: the first arena keeps 200
      {200, 5120},   // 424: only a new 4096-byte arena has room; it keeps 3672
      {80, 5120},    // 184 from the newest: 3488 left
      {1700, 5120},  // 3424: 64 left
      {50, 5120},    // 120: only the first arena has room: 80 left there
      {20, 5120},    // 64: both have room, the newest takes it: 0 left there
      {30, 5120},    // 80: fills the first arena
      {1, 9216},     // nothing left anywhere
  };
  std::uint32_t used = 0;
  for (const Step& step : steps) {
    const std::u16string text(step.length, u'a' + static_cast<char16_t>(step.length % 26));
    const char16_t* p = pool.Intern(text.c_str());
    used += static_cast<std::uint32_t>((16 + 2 * (step.length + 1) + 7) / 8 * 8);
    EXPECT_TRUE(pool.Contains(p)) << step.length;
    EXPECT_EQ(pool.GetTotalBytes(), step.total) << step.length;
    EXPECT_EQ(pool.GetUsedBytes(), used) << step.length;
  }
}

// A view need not end in a 0 unit: a stretch of a longer text is pooled as that stretch alone, and equal
// texts meet one pointer whichever way they come in.
TEST(UtStrPool, ViewsMeetTheirTerminatedTwins) {
  utStrPool_C pool(1024);
  const std::u16string store = u"<name>Hut</name><desc>Hut & lake</desc>";
  const std::u16string_view hut = std::u16string_view(store).substr(6, 3);
  const char16_t* p = pool.Intern(hut);
  EXPECT_EQ(std::u16string(p), u"Hut");
  EXPECT_EQ(pool.Intern(u"Hut"), p);
  EXPECT_EQ(pool.Intern(std::u16string_view(p)), p);
  const char16_t* whole = pool.Intern(u"Hut & lake");
  EXPECT_EQ(pool.Intern(std::u16string_view(store).substr(22, 10)), whole);
  // A stretch of a pooled text is a text of its own.
  const char16_t* head = pool.Intern(std::u16string_view(whole, 2));
  EXPECT_NE(head, whole);
  EXPECT_EQ(std::u16string(head), u"Hu");
  EXPECT_EQ(pool.Intern(std::u16string_view()), utStrPool_C::EmptyText());
  EXPECT_EQ(pool.Intern(std::u16string_view(store).substr(3, 0)), utStrPool_C::EmptyText());
}

// A reservation is one arena that the texts after it fill before any new arena is added; a reservation
// that an arena already has room for adds none.
TEST(UtStrPool, ReservedRoomTakesTheTextsThatFollow) {
  utStrPool_C pool(1024);
  pool.Reserve(200000);
  EXPECT_EQ(pool.GetTotalBytes(), 1024u + 200000u);
  pool.Reserve(150000);
  pool.Reserve(100);
  EXPECT_EQ(pool.GetTotalBytes(), 1024u + 200000u);
  std::vector<std::pair<std::u16string, const char16_t*>> texts;
  for (int i = 0; i < 150; ++i) {  // about 182 000 bytes of entries
    std::u16string text(600, static_cast<char16_t>(u'a' + i % 26));
    text += static_cast<char16_t>(0x100 + i);
    texts.emplace_back(text, pool.Intern(text.c_str()));
  }
  EXPECT_EQ(pool.GetTotalBytes(), 1024u + 200000u);
  for (const auto& [text, p] : texts) {
    EXPECT_TRUE(pool.Contains(p));
    EXPECT_EQ(pool.Intern(text.c_str()), p);
    EXPECT_EQ(std::u16string(p), text);
  }
  const std::u16string more(20000, u'z');  // past the reserved room: the usual growth again
  const char16_t* p = pool.Intern(more.c_str());
  EXPECT_EQ(std::u16string(p), more);
  EXPECT_EQ(pool.Intern(more.c_str()), p);
  EXPECT_EQ(pool.Intern(texts[0].first.c_str()), texts[0].second);
}

// A kept text is a copy that lives with the pool, takes only its units (no entry head), and is never
// found by Intern of an equal text: that gets its own pointer, and interned texts stay as they were.
TEST(UtStrPool, KeptTextsAreCopiesOutsideTheIndex) {
  for (std::size_t length : {1u, 600u, 3000u}) {
    SCOPED_TRACE(length);
    utStrPool_C pool(4096);
    const std::u16string store = u"<desc>" + std::u16string(length, u'q') + u"</desc>";
    const std::u16string_view text = std::u16string_view(store).substr(6, length);
    const char16_t* interned = pool.Intern(std::u16string(text).c_str());
    const std::uint32_t used = pool.GetUsedBytes();
    const char16_t* kept = pool.Keep(text);
    EXPECT_EQ(std::u16string(kept), text);
    EXPECT_NE(kept, interned);
    EXPECT_NE(kept, text.data());
    EXPECT_EQ(pool.Intern(std::u16string(text).c_str()), interned);
    EXPECT_NE(pool.Keep(text), kept);
    if (2 * (length + 1) <= 4096) {  // in an arena: the units and their 0, rounded to 8
      EXPECT_TRUE(pool.Contains(kept));
      EXPECT_EQ(pool.Intern(kept), kept);
      EXPECT_EQ(pool.GetUsedBytes() - used, 2 * (2 * (length + 1) + 7) / 8 * 8);
    }
  }
  utStrPool_C pool(1024);
  EXPECT_EQ(pool.Keep(std::u16string_view()), utStrPool_C::EmptyText());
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
