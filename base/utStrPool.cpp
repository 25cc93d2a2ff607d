#include "base/utStrPool.h"

#include <cstring>
#include <new>

#include "base/utMem.h"
#include "base/utPool.h"

namespace {

constexpr std::uint32_t kLaterArenaBytes = 4096;
// Arena blocks hand out multiples of this many bytes.
constexpr std::uint32_t kArenaRounding = 8;

const char16_t kEmptyText[1] = {0};

char16_t* TextOf(utStrPoolEntry_S* entry) { return reinterpret_cast<char16_t*>(entry + 1); }
const char16_t* TextOf(const utStrPoolEntry_S* entry) { return reinterpret_cast<const char16_t*>(entry + 1); }

// A look-up key: the text with its hash and length worked out once.
struct Key {
  const char16_t* text;
  std::uint32_t hash;
};

std::uint32_t NodeHash(const void* node) { return static_cast<const utStrPoolEntry_S*>(node)->hash; }
std::uint32_t KeyHash(const void* key) { return static_cast<const Key*>(key)->hash; }
bool Matches(const void* node, const void* key) {
  const auto* entry = static_cast<const utStrPoolEntry_S*>(node);
  const auto* k = static_cast<const Key*>(key);
  return entry->hash == k->hash && WcsEqual(TextOf(entry), k->text, false);
}
void* GetNext(const void* node) { return static_cast<const utStrPoolEntry_S*>(node)->next; }
void SetNext(void* node, void* next) {
  static_cast<utStrPoolEntry_S*>(node)->next = static_cast<utStrPoolEntry_S*>(next);
}

}  // namespace

utStrPool_C::utStrPool_C(std::uint32_t firstArenaBytes)
    : fIndex(new utHash_C(NodeHash, KeyHash, Matches, GetNext, SetNext, 512)) {
  if (!AddArena(firstArenaBytes)) {
    delete fIndex;
    throw std::bad_alloc();
  }
}

utStrPool_C::~utStrPool_C() {
  for (utPoolBlock_C* arena = fArenas; arena;) {
    utPoolBlock_C* next = arena->GetNext();
    delete arena;
    arena = next;
  }
  for (utStrPoolBigNode_S* node = fBigStrings; node;) {
    utStrPoolBigNode_S* next = node->next;
    MemFree(node->entry);
    delete node;
    node = next;
  }
  delete fIndex;
}

const char16_t* utStrPool_C::EmptyText() { return kEmptyText; }

std::uint32_t utStrPool_C::Hash(const char16_t* text, std::uint32_t* length) {
  std::uint32_t h = 0;
  std::uint32_t n = 0;
  for (; text && text[n]; ++n) h = h * 9 + text[n];
  if (length) *length = n;
  return h;
}

bool utStrPool_C::Contains(const char16_t* text) const {
  if (text == kEmptyText) return true;
  for (const utPoolBlock_C* arena = fArenas; arena; arena = arena->GetNext())
    if (arena->Contains(text)) return true;
  return false;
}

const char16_t* utStrPool_C::Intern(const char16_t* text) {
  if (!text || !*text) return kEmptyText;
  if (Contains(text)) return text;
  std::uint32_t length;
  const Key key{text, Hash(text, &length)};
  if (auto* found = static_cast<utStrPoolEntry_S*>(fIndex->Find(&key, false))) return TextOf(found);

  // The entry's head holds a pointer, so on 64-bit it is 16 bytes rather than 8 and a text is kept
  // apart 4 units sooner than on the original platform; texts are indexed either way, so only the
  // arenas' fill differs.
  const std::uint32_t bytes = static_cast<std::uint32_t>(sizeof(utStrPoolEntry_S)) + 2 * (length + 1);
  utStrPoolEntry_S* entry = bytes > fNewestArenaBytes ? AllocBig(bytes) : AllocEntry(bytes);
  entry->hash = key.hash;
  entry->next = nullptr;
  std::memcpy(TextOf(entry), text, 2 * (length + 1));
  // Texts kept apart are indexed too, so that equal texts stay equal pointers whatever their size.
  fIndex->Insert(entry);
  return TextOf(entry);
}

utStrPoolEntry_S* utStrPool_C::AllocEntry(std::uint32_t bytes) {
  for (utPoolBlock_C* arena = fArenas; arena; arena = arena->GetNext()) {
    if (void* place = arena->Alloc(bytes)) {
      fUsedBytes += (bytes + kArenaRounding - 1) / kArenaRounding * kArenaRounding;
      return static_cast<utStrPoolEntry_S*>(place);
    }
  }
  if (bytes > kLaterArenaBytes) return AllocBig(bytes);
  if (!AddArena(kLaterArenaBytes)) throw std::bad_alloc();
  return AllocEntry(bytes);
}

utStrPoolEntry_S* utStrPool_C::AllocBig(std::uint32_t bytes) {
  auto* entry = static_cast<utStrPoolEntry_S*>(MemAlloc(bytes, false));
  if (!entry) throw std::bad_alloc();
  fBigStrings = new utStrPoolBigNode_S{entry, fBigStrings};
  return entry;
}

bool utStrPool_C::AddArena(std::uint32_t bytes) {
  auto* arena = new utPoolBlock_C(bytes);
  if (!arena->GetBase()) {
    delete arena;
    return false;
  }
  arena->SetNext(fArenas);
  fArenas = arena;
  fTotalBytes += bytes;
  fNewestArenaBytes = bytes;
  return true;
}
