#pragma once
// Interns UTF-16 texts: every distinct text is stored once and handed out as a stable pointer, so
// that equal texts are equal pointers and compare by address. Texts live in large arenas; a text too
// large for them gets a block of its own but is indexed all the same. Nothing is ever removed.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utHash.h"

class utPoolBlock_C;

// An entry of the index: its text's units and a 0 unit follow it in the same block.
struct utStrPoolEntry_S {
  std::uint32_t hash;
  utStrPoolEntry_S* next;
};

// A text kept in a block of its own.
struct utStrPoolBigNode_S {
  utStrPoolEntry_S* entry;  // owned, with its text
  utStrPoolBigNode_S* next;
};

class utStrPool_C {
 public:
  // One arena of firstArenaBytes bytes; later arenas have 4096 bytes.
  explicit utStrPool_C(std::uint32_t firstArenaBytes);
  ~utStrPool_C();
  utStrPool_C(const utStrPool_C&) = delete;
  utStrPool_C& operator=(const utStrPool_C&) = delete;

  // The pooled copy of the text; the shared empty text for null or "".
  const char16_t* Intern(const char16_t* text);
  // The same for a text that need not end in a 0 unit (a view into a parser's store).
  const char16_t* Intern(std::u16string_view text);
  // A pooled copy of a text unique by nature (a long description): stored like an interned text and
  // living as long, but not indexed, so it costs no hash of the whole text and no walk of the index.
  // An equal text interned later gets a pointer of its own, so only a caller that never compares the
  // text by address keeps it this way.
  const char16_t* Keep(std::u16string_view text);
  // Makes sure that texts of this many bytes in all (entry heads included) go into one arena: a caller
  // that knows a large amount of text is coming spares the many small arenas and their first-touch
  // page faults. A large arena comes fresh from the kernel, so the bytes never reached cost no memory.
  void Reserve(std::uint32_t bytes);
  // True for the shared empty text and for any address inside one of the arenas.
  bool Contains(const char16_t* text) const;

  // h = h * 9 + unit over the text, wrapping at 32 bits.
  static std::uint32_t Hash(const char16_t* text, std::uint32_t* length = nullptr);
  static const char16_t* EmptyText();

  std::uint32_t GetTotalBytes() const { return fTotalBytes; }
  std::uint32_t GetUsedBytes() const { return fUsedBytes; }

 private:
  const char16_t* FindOrAdd(const char16_t* text, std::uint32_t length, std::uint32_t hash);
  // Room for bytes from an arena, or a block of its own when they exceed the newest arena.
  void* Alloc(std::uint32_t bytes);
  static char16_t* CopyText(void* place, const char16_t* text, std::uint32_t length);
  utStrPoolEntry_S* AllocEntry(std::uint32_t bytes);
  utStrPoolEntry_S* AllocBig(std::uint32_t bytes);
  bool AddArena(std::uint32_t bytes);
  // The place in fByAge of the newest arena with at least bytes left (bytes a multiple of 8); the count
  // of arenas when none has.
  std::size_t FindRoom(std::uint32_t bytes) const;
  void UpdateRoom(std::size_t order, const utPoolBlock_C* arena);

  std::uint32_t fTotalBytes = 0;
  std::uint32_t fUsedBytes = 0;
  utHash_C* fIndex;
  utPoolBlock_C* fArenas = nullptr;
  utStrPoolBigNode_S* fBigStrings = nullptr;
  std::uint32_t fNewestArenaBytes = 0;
  // A large text fills thousands of arenas, so neither the address test nor the search for room walks
  // the chain: the arenas sorted by base address answer Contains by one binary search, and a max-tree
  // of the bytes left in each arena, in order of creation, finds the newest arena with room.
  std::vector<std::pair<const unsigned char*, const utPoolBlock_C*>> fByAddress;
  std::vector<utPoolBlock_C*> fByAge;          // oldest first
  std::vector<std::uint32_t> fRoom;            // leaves at fRoomLeaves + order; inner nodes the max
  std::size_t fRoomLeaves = 0;
};
