/*
 * Checks the record pool, the pointer list built on it and a stack of pointer pairs. The list
 * takes its nodes from a pool of its own that appears with the first node and goes with RemoveAll,
 * so the block counts and node addresses seen here follow from the pool's rules. Items are plain
 * numbers dressed as pointers and are compared but not followed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/utList.h"
#include "base/utPairStack.h"
#include "base/utPool.h"

namespace {

// These addresses point to nothing, so a test must not dereference an item.
int* Item(intptr_t n) { return reinterpret_cast<int*>(n); }

TEST(Pool, RecordSizesFollowThePointerSize) {
  struct Case {
    // Records round up to a multiple of 8 bytes, so 10 becomes 16. The records per block are the
    // next multiple of 64 above the minimum: 100 gives 128, and 128 itself gives 192. The expected
    // sizes assume pointers of 8 bytes.
    size_t size, minimum, record, perBlock;
  } cases[] = {{10, 0, 16, 64}, {1, 0, 8, 64}, {24, 64, 24, 128}, {8, 100, 8, 128}, {8, 128, 8, 192}};
  for (const Case& c : cases) {
    utPool_C pool(c.size, c.minimum);
    EXPECT_EQ(pool.GetRecordSize(), c.record) << c.size;
    EXPECT_EQ(pool.GetRecordsPerBlock(), c.perBlock) << c.minimum;
    EXPECT_EQ(pool.GetBlockBytes(), c.record * c.perBlock);
    EXPECT_EQ(pool.GetBlockCount(), 1);
  }
}

TEST(Pool, RecordsComeZeroedAndLastFreedFirstOut) {
  utPool_C pool(20, 0);
  std::vector<unsigned char*> records;
  // One record more than a block of 64 holds, which forces a second block.
  for (int i = 0; i < 65; ++i) {
    auto* r = static_cast<unsigned char*>(pool.Alloc());
    ASSERT_NE(r, nullptr);
    for (size_t k = 0; k < pool.GetRecordSize(); ++k) ASSERT_EQ(r[k], 0);
    // Filling the record with junk makes the later check meaningful: a reused record reads as zero
    // only if the pool clears it again.
    std::memset(r, 0xAB, pool.GetRecordSize());
    records.push_back(r);
  }
  EXPECT_EQ(pool.GetBlockCount(), 2);  // 64 records per block
  EXPECT_EQ(records[1], records[0] + pool.GetRecordSize());  // handed out in address order
  pool.Free(records[3]);
  pool.Free(records[7]);
  auto* again = static_cast<unsigned char*>(pool.Alloc());
  // Record 7 was freed after record 3, so it comes back first.
  EXPECT_EQ(again, records[7]);
  for (size_t k = 0; k < pool.GetRecordSize(); ++k) ASSERT_EQ(again[k], 0);
  EXPECT_EQ(pool.Alloc(), records[3]);
  pool.Free(nullptr);

  utPoolBlock_C block(64);
  EXPECT_EQ(block.Alloc(5), block.GetBase());
  // The 5 bytes before took up 8, so the next piece starts at offset 8.
  EXPECT_EQ(block.Alloc(1), block.GetBase() + 8);
  EXPECT_TRUE(block.Contains(block.GetBase() + 63));
  EXPECT_FALSE(block.Contains(block.GetBase() + 64));
  // After two pieces 48 of the 64 bytes are left, and 49 would round up to 56. The refusal uses up
  // nothing, since 48 still fits below.
  EXPECT_EQ(block.Alloc(49), nullptr);
  EXPECT_EQ(block.Alloc(SIZE_MAX), nullptr);  // must not round to 0 bytes and succeed
  EXPECT_NE(block.Alloc(48), nullptr);
}

TEST(List, EmptyList) {
  utList_C<int*> list;
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetHead(), nullptr);
  EXPECT_EQ(list.RemoveHead(), nullptr);
  EXPECT_EQ(list.RemoveTail(), nullptr);
  // An empty list has no pool yet; removing from it gives null or does nothing.
  EXPECT_EQ(list.GetPool(), nullptr);
  list.RemoveAll();
  list.RemoveAt(nullptr);
  EXPECT_EQ(list.FindIndex(0), nullptr);
}

TEST(List, OrderAndRemoval) {
  utList_C<int*> list;
  list.AddTail(Item(2));
  list.AddHead(Item(1));
  list.Add(Item(3), false);
  list.Add(Item(0), true);
  std::vector<intptr_t> seen;
  // GetNext returns the item and moves pos on, so the loop has no step of its own; pos is null
  // after the last node.
  for (utListNode_S* pos = list.GetHeadPosition(); pos;)
    seen.push_back(reinterpret_cast<intptr_t>(list.GetNext(pos)));
  EXPECT_EQ(seen, (std::vector<intptr_t>{0, 1, 2, 3}));

  EXPECT_EQ(list.FindIndex(0), list.GetHeadPosition());
  EXPECT_EQ(list.GetAt(list.FindIndex(3)), Item(3));
  // Valid indexes run from 0 to 3 here; anything outside gives null.
  EXPECT_EQ(list.FindIndex(4), nullptr);
  EXPECT_EQ(list.FindIndex(-1), nullptr);

  EXPECT_TRUE(list.Remove(Item(2)));
  EXPECT_FALSE(list.Remove(Item(2)));
  EXPECT_FALSE(list.Contains(Item(2)));
  EXPECT_EQ(list.RemoveTail(), Item(3));
  EXPECT_EQ(list.RemoveHead(), Item(0));
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetHead(), Item(1));
  list.RemoveAt(list.GetHeadPosition());
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
}

TEST(List, FindFromAPosition) {
  utList_C<int*> list;
  utListNode_S* first = list.AddTail(Item(7));
  // Null can be stored as an item, so a null from RemoveHead does not prove that a list is empty;
  // GetCount does.
  list.AddTail(nullptr);
  utListNode_S* last = list.AddTail(Item(7));
  EXPECT_EQ(list.Find(Item(7)), first);
  // The search begins after the given node, so passing the last match finds the next one.
  EXPECT_EQ(list.Find(Item(7), first), last);
  EXPECT_EQ(list.Find(Item(7), last), nullptr);
  EXPECT_EQ(list.Find(nullptr), first->next);
}

TEST(List, NodesComeFromBlocksOfTheListsPool) {
  utList_C<int*> list;
  // One node more than a block of 128 holds, so a second block is needed.
  for (int i = 1; i <= 129; ++i) list.AddTail(Item(i));
  ASSERT_NE(list.GetPool(), nullptr);
  EXPECT_EQ(list.GetPool()->GetRecordsPerBlock(), 128u);
  EXPECT_EQ(list.GetPool()->GetBlockCount(), 2);

  // The node freed last is the next one handed out.
  utListNode_S* middle = list.FindIndex(50);
  list.RemoveAt(middle);
  EXPECT_EQ(list.AddHead(Item(1000)), middle);

  while (list.GetCount() > 0) list.RemoveHead();
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  EXPECT_EQ(list.GetPool()->GetBlockCount(), 2);  // blocks stay until RemoveAll
  list.RemoveAll();
  // The pool is gone together with its blocks, so positions kept from before must not be used.
  EXPECT_EQ(list.GetPool(), nullptr);
  list.AddTail(Item(1));  // a fresh pool
  EXPECT_EQ(list.GetPool()->GetBlockCount(), 1);
}

TEST(PairStack, LastPushedFirstPopped) {
  utPairStack_C stack;
  // Both start as non-null, so the null results show that Pop on an empty stack really overwrites
  // its arguments.
  void *first = Item(9), *second = Item(9);
  stack.Pop(first, second);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  stack.Push(Item(1), Item(2));
  stack.Push(Item(3), Item(4));
  EXPECT_EQ(stack.GetCount(), 2);
  stack.Pop(first, second);
  EXPECT_EQ(first, Item(3));
  // A pair comes back in the order it was pushed; only the order of the pairs is reversed.
  EXPECT_EQ(second, Item(4));
  stack.Pop(first, second);
  EXPECT_EQ(first, Item(1));
  EXPECT_EQ(second, Item(2));
  stack.Push(Item(5), Item(6));  // left for the destructor to free
}

}  // namespace
