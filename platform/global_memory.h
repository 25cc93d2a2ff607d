#pragma once
// Global memory blocks: the memory that crosses from the SDK to its caller. Both sides link this one
// allocator, so a block made by one is measured and freed by the other. Only fixed blocks exist: the
// handle is the pointer to the data, and GlobalLock hands back the same pointer.
#include "platform/win_types.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A block of `bytes` bytes (zero-filled with GMEM_ZEROINIT); null when memory is short.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The size asked for when the block was made; 0 for null.
SIZE_T GlobalSize(HGLOBAL block);
void* GlobalLock(HGLOBAL block);
bool GlobalUnlock(HGLOBAL block);
// Frees the block; returns null on success, as the original does.
HGLOBAL GlobalFree(HGLOBAL block);
