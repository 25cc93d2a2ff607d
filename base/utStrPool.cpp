#include "base/utStrPool.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/utMem.h"
#include "base/utPool.h"

namespace {

constexpr std::uint32_t kLaterArenaBytes = 4096;
// The counts of bytes are 32-bit; one reservation stays far below their end.
constexpr std::uint32_t kMostReserved = 1u << 30;
// Arena blocks hand out multiples of this many bytes.
constexpr std::uint32_t kArenaRounding = 8;

const char16_t kEmptyText[1] = {0};

char16_t* TextOf(utStrPoolEntry_S* entry) { return reinterpret_cast<char16_t*>(entry + 1); }
const char16_t* TextOf(const utStrPoolEntry_S* entry) { return reinterpret_cast<const char16_t*>(entry + 1); }

// A look-up key: the text with its hash and length worked out once.
struct Key {
  const char16_t* text;
  std::uint32_t length;
  std::uint32_t hash;
};

std::uint32_t NodeHash(const void* node) { return static_cast<const utStrPoolEntry_S*>(node)->hash; }
std::uint32_t KeyHash(const void* key) { return static_cast<const Key*>(key)->hash; }
bool Matches(const void* node, const void* key) {
  const auto* entry = static_cast<const utStrPoolEntry_S*>(node);
  const auto* k = static_cast<const Key*>(key);
  if (entry->hash != k->hash) return false;
  const char16_t* pooled = TextOf(entry);
  return std::memcmp(pooled, k->text, 2 * std::size_t{k->length}) == 0 && pooled[k->length] == 0;
}
std::uint32_t HashOf(std::u16string_view text) {
  std::uint32_t h = 0;
  for (char16_t unit : text) h = h * 9 + unit;
  return h;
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
  const std::u16string_view units = text ? std::u16string_view(text) : std::u16string_view();
  if (length) *length = static_cast<std::uint32_t>(units.size());
  return HashOf(units);
}

bool utStrPool_C::Contains(const char16_t* text) const {
  if (text == kEmptyText) return true;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  // The last arena starting at or before the address is the only one that can hold it.
  auto after = std::upper_bound(fByAddress.begin(), fByAddress.end(), p,
                                [](const unsigned char* a, const auto& arena) { return std::less<>()(a, arena.first); });
  return after != fByAddress.begin() && std::prev(after)->second->Contains(text);
}

const char16_t* utStrPool_C::Intern(const char16_t* text) {
  if (!text || !*text) return kEmptyText;
  if (Contains(text)) return text;
  std::uint32_t length;
  const std::uint32_t hash = Hash(text, &length);
  return FindOrAdd(text, length, hash);
}

const char16_t* utStrPool_C::Intern(std::u16string_view text) {
  if (text.empty()) return kEmptyText;
  const char16_t* end = text.data() + text.size();
  if (Contains(text.data()) && Contains(end) && *end == 0) return text.data();
  return FindOrAdd(text.data(), static_cast<std::uint32_t>(text.size()), HashOf(text));
}

// A kept text has no entry head: it is never in the index, so its units alone take the room.
const char16_t* utStrPool_C::Keep(std::u16string_view text) {
  if (text.empty()) return kEmptyText;
  const auto length = static_cast<std::uint32_t>(text.size());
  return CopyText(Alloc(2 * (length + 1)), text.data(), length);
}

const char16_t* utStrPool_C::FindOrAdd(const char16_t* text, std::uint32_t length, std::uint32_t hash) {
  const Key key{text, length, hash};
  if (auto* found = static_cast<utStrPoolEntry_S*>(fIndex->Find(&key, false))) return TextOf(found);

  // The entry's head holds a pointer, so on 64-bit it is 16 bytes rather than 8 and a text is kept
  // apart 4 units sooner than on the original platform; texts are indexed either way, so only the
  // arenas' fill differs.
  const std::uint32_t bytes = static_cast<std::uint32_t>(sizeof(utStrPoolEntry_S)) + 2 * (length + 1);
  auto* entry = static_cast<utStrPoolEntry_S*>(Alloc(bytes));
  entry->hash = key.hash;
  entry->next = nullptr;
  CopyText(TextOf(entry), text, length);
  // Texts kept apart are indexed too, so that equal texts stay equal pointers whatever their size.
  fIndex->Insert(entry);
  return TextOf(entry);
}

void* utStrPool_C::Alloc(std::uint32_t bytes) { return bytes > fNewestArenaBytes ? AllocBig(bytes) : AllocEntry(bytes); }

char16_t* utStrPool_C::CopyText(void* place, const char16_t* text, std::uint32_t length) {
  auto* copy = static_cast<char16_t*>(place);
  std::memcpy(copy, text, 2 * std::size_t{length});
  copy[length] = 0;
  return copy;
}

utStrPoolEntry_S* utStrPool_C::AllocEntry(std::uint32_t bytes) {
  const std::uint32_t rounded = (bytes + kArenaRounding - 1) / kArenaRounding * kArenaRounding;
  std::size_t order = FindRoom(rounded);
  if (order == fByAge.size()) {
    if (bytes > kLaterArenaBytes) return AllocBig(bytes);
    if (!AddArena(kLaterArenaBytes)) throw std::bad_alloc();
    order = FindRoom(rounded);
    if (order == fByAge.size()) throw std::bad_alloc();  // a fresh arena has room: not reached
  }
  utPoolBlock_C* arena = fByAge[order];
  void* place = arena->Alloc(bytes);
  fUsedBytes += rounded;
  UpdateRoom(order, arena);
  return static_cast<utStrPoolEntry_S*>(place);
}

std::size_t utStrPool_C::FindRoom(std::uint32_t bytes) const {
  if (fRoom.empty() || fRoom[1] < bytes) return fByAge.size();
  std::size_t node = 1;
  while (node < fRoomLeaves) node = fRoom[2 * node + 1] >= bytes ? 2 * node + 1 : 2 * node;  // newer half first
  return node - fRoomLeaves;
}

void utStrPool_C::UpdateRoom(std::size_t order, const utPoolBlock_C* arena) {
  std::size_t node = fRoomLeaves + order;
  fRoom[node] = static_cast<std::uint32_t>(arena->GetLeft());
  for (node /= 2; node >= 1; node /= 2) fRoom[node] = std::max(fRoom[2 * node], fRoom[2 * node + 1]);
}

utStrPoolEntry_S* utStrPool_C::AllocBig(std::uint32_t bytes) {
  auto* entry = static_cast<utStrPoolEntry_S*>(MemAlloc(bytes, false));
  if (!entry) throw std::bad_alloc();
  fBigStrings = new utStrPoolBigNode_S{entry, fBigStrings};
  return entry;
}

void utStrPool_C::Reserve(std::uint32_t bytes) {
  bytes = std::min(bytes, kMostReserved);
  bytes = (bytes + kArenaRounding - 1) / kArenaRounding * kArenaRounding;
  if (bytes <= kLaterArenaBytes || FindRoom(bytes) != fByAge.size()) return;
  AddArena(bytes);  // only a saving: without it the texts take the usual arenas
}

bool utStrPool_C::AddArena(std::uint32_t bytes) {
  auto* arena = new utPoolBlock_C(bytes);
  if (!arena->GetBase()) {
    delete arena;
    return false;
  }
  arena->SetNext(fArenas);
  fArenas = arena;
  const auto* base = arena->GetBase();
  fByAddress.insert(std::upper_bound(fByAddress.begin(), fByAddress.end(), base,
                                     [](const unsigned char* a, const auto& b) { return std::less<>()(a, b.first); }),
                    {base, arena});
  fByAge.push_back(arena);
  if (fByAge.size() > fRoomLeaves) {
    // Twice the leaves; the tree is rebuilt from the arenas' room.
    fRoomLeaves = fRoomLeaves ? 2 * fRoomLeaves : 64;
    fRoom.assign(2 * fRoomLeaves, 0);
    for (std::size_t i = 0; i < fByAge.size(); ++i) fRoom[fRoomLeaves + i] = static_cast<std::uint32_t>(fByAge[i]->GetLeft());
    for (std::size_t node = fRoomLeaves - 1; node >= 1; --node) fRoom[node] = std::max(fRoom[2 * node], fRoom[2 * node + 1]);
  } else {
    UpdateRoom(fByAge.size() - 1, arena);
  }
  fTotalBytes += bytes;
  fNewestArenaBytes = bytes;
  return true;
}
