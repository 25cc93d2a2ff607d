#pragma once
// One registry root in memory (keys, sub-keys and typed values) and the byte form it is stored in.
// Names are compared the way the registry compares them: without regard to case (see FoldUnit).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace vzreg {

// Deepest key below a root, and the longest key name; deeper or longer is refused by the API and
// by the parser alike, so every stored file can be read back.
constexpr std::size_t kMaxDepth = 512;
constexpr std::size_t kMaxKeyName = 255;

struct Value {
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct Key {
  std::u16string name;
  // In order of creation, as enumeration hands them out. Read freely; change them through SetValue and
  // RemoveValue, which keep the index of names.
  std::vector<Value> values;
  std::vector<Key> subkeys;  // sorted by folded name, as enumeration hands them out

  const Value* FindValue(std::u16string_view name) const;
  Value* FindValue(std::u16string_view name);
  const Key* FindSubKey(std::u16string_view name) const;
  Key* FindSubKey(std::u16string_view name);
  // Adds an empty sub-key; the caller knows it is absent. The reference is valid until the next change.
  Key& AddSubKey(std::u16string_view name);
  bool RemoveSubKey(std::u16string_view name);
  bool RemoveValue(std::u16string_view name);
  // Sets or replaces a value; false when the value was already exactly this.
  bool SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data);
  // Appends a value whose name no other value of the key has (without regard to case); false, and
  // nothing added, when one has.
  bool AddNewValue(Value value);
  // Indexes a list filled directly (a key read whole) in one pass; false when two names are equal
  // without regard to case (the first of them is the one found).
  bool IndexValues();

 private:
  // An open-addressing table over `values` by folded name (each slot the name's hash in the high half
  // and a position + 1 in the low half, 0 for free, at most half of them taken), so that a key of many
  // values loads and looks up in constant time per value.
  std::vector<std::uint64_t> valueSlots_;
  std::size_t indexed_ = 0;
  // False when `values` were changed directly; look-ups then walk the list and changes rebuild the index.
  bool IndexInStep() const { return indexed_ == values.size(); }
  void RebuildIndex(std::size_t room);
  // The slot that holds the name, or the free slot where it would go.
  std::size_t SlotOf(std::u16string_view name) const { return SlotOf(name, HashOf(name)); }
  std::size_t SlotOf(std::u16string_view name, std::uint32_t hash) const;
  static std::uint32_t HashOf(std::u16string_view name);
  static std::uint64_t SlotEntry(std::size_t position, std::u16string_view name);
};

// The unit that a name unit is compared as: upper case for the Latin, Greek and Cyrillic letters.
char16_t FoldUnit(char16_t unit);
// <0, 0 or >0 as `a` sorts before, equal to or after `b` without regard to case.
int CompareNames(std::u16string_view a, std::u16string_view b);
inline bool NamesEqual(std::u16string_view a, std::u16string_view b) { return CompareNames(a, b) == 0; }

// The stored form of a whole root, and back. Parse refuses anything that Serialize would not have
// written (bad checksum, truncation, trailing bytes, duplicate or unsorted names, too deep) and says why.
std::string Serialize(const Key& root);
std::optional<Key> Parse(std::string_view bytes, std::string* why);

}  // namespace vzreg
