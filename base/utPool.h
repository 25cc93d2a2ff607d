#pragma once
// utPool_C: a pool of fixed-size records carved out of large blocks (utPoolBlock_C).
// Records are handed out zeroed, each cleared as it is handed out, while its bytes are about to be
// written anyway; a freed record is cleared and is the next one handed out, and
// without freed records the next unused one of the newest block in address order.
// Record sizes are rounded up to a multiple of 8 and hold at least one pointer (the free link).
#include <cstddef>

class utPoolBlock_C {
 public:
  // n zero-filled bytes, or with zeroed false bytes left as they come (blocks of many megabytes come
  // fresh from the kernel, marked for huge pages, so pages never reached cost nothing); GetBase is null
  // when they could not be allocated.
  explicit utPoolBlock_C(size_t n, bool zeroed = true);
  ~utPoolBlock_C();
  utPoolBlock_C(const utPoolBlock_C&) = delete;
  utPoolBlock_C& operator=(const utPoolBlock_C&) = delete;

  // n bytes rounded up to a multiple of 8 from the cursor; null when fewer are left.
  void* Alloc(size_t n);
  bool Contains(const void* address) const;
  // Bytes not handed out yet; Alloc(n) succeeds when n rounded up to a multiple of 8 is at most this.
  size_t GetLeft() const { return fLeft; }
  void SetNext(utPoolBlock_C* block) { fNext = block; }
  utPoolBlock_C* GetNext() const { return fNext; }
  unsigned char* GetBase() const { return fBase; }

 private:
  size_t fSize;
  size_t fLeft;
  unsigned char* fBase;
  unsigned char* fCursor;
  utPoolBlock_C* fNext = nullptr;
};

class utPool_C {
 public:
  // Blocks hold (minRecords / 64 + 1) * 64 records; the first block is added at once.
  utPool_C(size_t recordSize, size_t minRecords);
  // Frees every block; records handed out become invalid.
  ~utPool_C();
  utPool_C(const utPool_C&) = delete;
  utPool_C& operator=(const utPool_C&) = delete;

  // A zeroed record; null when a needed block could not be added.
  void* Alloc();
  // Clears the record and puts it first on the free list. A null record is ignored.
  void Free(void* record);

  size_t GetRecordSize() const { return fRecordSize; }
  size_t GetRecordsPerBlock() const { return fRecordsPerBlock; }
  size_t GetBlockBytes() const { return fBlockBytes; }
  int GetBlockCount() const;

 private:
  bool AddBlock();

  size_t fBlockBytes;
  size_t fRecordSize;
  size_t fRecordsPerBlock;
  utPoolBlock_C* fBlocks = nullptr;
  void* fFree = nullptr;
};
