/*
 * Allocates blocks of 0, 1, 48 and 100000 bytes, checks that each reports its exact size and reads
 * as zeros, then covers null handles and a failing allocation.
 */
#include "platform/global_memory.h"

#include <gtest/gtest.h>

TEST(GlobalMemory, BlocksKnowTheirSizeAndZeroWhenAsked) {
  for (SIZE_T size : {SIZE_T{0}, SIZE_T{1}, SIZE_T{48}, SIZE_T{100000}}) {
    HGLOBAL block = GlobalAlloc(GPTR, size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), size);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    for (SIZE_T i = 0; i < size; ++i) ASSERT_EQ(bytes[i], 0) << "at " << i;
    EXPECT_EQ(GlobalFree(block), nullptr);
  }
  EXPECT_EQ(GlobalSize(nullptr), 0u);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  // No block can be this large, so the call must report failure with null.
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, SIZE_MAX), nullptr);
}
