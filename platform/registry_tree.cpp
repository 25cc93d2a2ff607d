// Stored form of one registry root (version 1). All numbers are little-endian.
//
//   file   := magic "VZRG" | u32 version (1) | u32 CRC-32 of body | u64 length of body | body
//   body   := key (the root itself, with an empty name)
//   key    := name | u32 value count | value... | u32 sub-key count | key...
//   value  := name | u32 type | u32 data length | data bytes
//   name   := u32 length in UTF-16 units | the units (u16 each), no terminator
//
// The CRC-32 is the common one (reflected polynomial 0xEDB88320, as zip and PNG use). Sub-keys are
// written in the order of their folded names, values in order of creation. A file is accepted only
// when every rule holds: magic, version, length, checksum, no byte left over, sibling names unique
// without regard to case, sub-key names non-empty, at most 255 units and free of '\', at most 512
// levels deep. Anything else is damage.
#include "platform/registry_tree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace vzreg {

char16_t FoldUnit(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 0x20);  // Latin-1
  if (c == 0xFF) return 0x178;
  // Latin Extended-A: pairs with the capital on the even unit, then on the odd unit.
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
    return char16_t(c & ~1u);
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1u) ? c : char16_t(c - 1);
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x3B1 && c <= 0x3CB) return char16_t(c - 0x20);  // Greek
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 0x20);  // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 0x50);
  return c;
}

int CompareNames(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t fa = FoldUnit(a[i]), fb = FoldUnit(b[i]);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ---- the tree -------------------------------------------------------------------------------

namespace {
template <class V>
auto* FindByName(V& list, std::u16string_view name) {
  auto it = std::find_if(list.begin(), list.end(), [&](auto& v) { return NamesEqual(v.name, name); });
  return it == list.end() ? nullptr : &*it;
}
auto SubKeyPosition(std::vector<Key>& subkeys, std::u16string_view name) {
  return std::lower_bound(subkeys.begin(), subkeys.end(), name,
                          [](const Key& k, std::u16string_view n) { return CompareNames(k.name, n) < 0; });
}
}  // namespace

std::uint32_t Key::HashOf(std::u16string_view n) {
  std::uint32_t hash = 2166136261u;  // FNV-1a over the folded units
  for (char16_t unit : n) hash = (hash ^ FoldUnit(unit)) * 16777619u;
  return hash;
}

// A slot keeps the name's hash beside the position, so a probe reads the value's name only when the
// hashes agree: with many values the names lie all over memory, and reading one per probe made a load
// of twice the values cost well over twice the time.
std::size_t Key::SlotOf(std::u16string_view n, std::uint32_t hash) const {
  const std::size_t mask = valueSlots_.size() - 1;
  std::size_t slot = hash & mask;
  for (; valueSlots_[slot] != 0; slot = (slot + 1) & mask) {
    const std::uint64_t entry = valueSlots_[slot];
    if (std::uint32_t(entry >> 32) == hash && NamesEqual(values[std::uint32_t(entry) - 1].name, n)) break;
  }
  return slot;
}

std::uint64_t Key::SlotEntry(std::size_t position, std::u16string_view n) {
  return std::uint64_t(HashOf(n)) << 32 | std::uint32_t(position + 1);
}

// Room for `room` values without growing; a name met twice is indexed once, which leaves the index out
// of step, as a list changed directly should. The values go in by the stretch of the table their slot
// lies in (in list order within a stretch): with many values, putting them in in list order wrote all
// over a table larger than the caches, and a key of twice the values took well over twice the time.
void Key::RebuildIndex(std::size_t room) {
  std::size_t slotCount = 16;
  while (slotCount < 2 * room) slotCount *= 2;
  valueSlots_.assign(slotCount, 0);
  indexed_ = 0;
  constexpr std::size_t kStretches = 256;
  const std::size_t stretchSlots = std::max<std::size_t>(1, slotCount / kStretches);
  std::vector<std::uint32_t> hashes(values.size());
  auto stretchOf = [&](std::size_t i) { return (hashes[i] & (slotCount - 1)) / stretchSlots; };
  // A counting sort of the positions by stretch, which keeps list order within one.
  std::vector<std::size_t> starts(kStretches + 1, 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    hashes[i] = HashOf(values[i].name);
    ++starts[stretchOf(i) + 1];
  }
  for (std::size_t s = 1; s <= kStretches; ++s) starts[s] += starts[s - 1];
  std::vector<std::size_t> order(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) order[starts[stretchOf(i)]++] = i;
  for (const std::size_t i : order) {
    const std::size_t slot = SlotOf(values[i].name, hashes[i]);
    if (valueSlots_[slot] != 0) continue;
    valueSlots_[slot] = std::uint64_t(hashes[i]) << 32 | std::uint32_t(i + 1);
    ++indexed_;
  }
}

bool Key::IndexValues() {
  RebuildIndex(values.size());
  return IndexInStep();
}

const Value* Key::FindValue(std::u16string_view n) const {
  if (!IndexInStep()) return FindByName(values, n);
  if (valueSlots_.empty()) return nullptr;
  const std::uint32_t at = std::uint32_t(valueSlots_[SlotOf(n)]);
  return at ? &values[at - 1] : nullptr;
}

Value* Key::FindValue(std::u16string_view n) { return const_cast<Value*>(std::as_const(*this).FindValue(n)); }

const Key* Key::FindSubKey(std::u16string_view n) const { return const_cast<Key*>(this)->FindSubKey(n); }

Key* Key::FindSubKey(std::u16string_view n) {
  auto it = SubKeyPosition(subkeys, n);
  return (it != subkeys.end() && NamesEqual(it->name, n)) ? &*it : nullptr;
}

Key& Key::AddSubKey(std::u16string_view n) {
  Key key;
  key.name = n;
  return *subkeys.insert(SubKeyPosition(subkeys, n), std::move(key));
}

bool Key::RemoveSubKey(std::u16string_view n) {
  Key* key = FindSubKey(n);
  if (!key) return false;
  subkeys.erase(subkeys.begin() + (key - subkeys.data()));
  return true;
}

bool Key::RemoveValue(std::u16string_view n) {
  const Value* value = FindValue(n);
  if (!value) return false;
  values.erase(values.begin() + (value - values.data()));
  RebuildIndex(values.size());  // the values after it moved up
  return true;
}

bool Key::AddNewValue(Value value) {
  if (!IndexInStep() || 2 * (values.size() + 1) > valueSlots_.size()) RebuildIndex(2 * (values.size() + 1));
  const std::size_t slot = SlotOf(value.name);
  if (valueSlots_[slot] != 0) return false;
  valueSlots_[slot] = SlotEntry(values.size(), value.name);
  values.push_back(std::move(value));
  ++indexed_;
  return true;
}

bool Key::SetValue(std::u16string_view n, DWORD type, std::vector<BYTE> data) {
  if (Value* value = FindValue(n)) {
    if (value->type == type && value->data == data) return false;
    value->type = type;
    value->data = std::move(data);
    return true;
  }
  return AddNewValue(Value{std::u16string(n), type, std::move(data)});
}

// ---- the stored form ------------------------------------------------------------------------

namespace {

constexpr char kMagic[4] = {'V', 'Z', 'R', 'G'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 4 + 4 + 4 + 8;

std::uint32_t Crc32(std::string_view bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void PutNumber(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutName(std::string& out, std::u16string_view name) {
  PutNumber(out, name.size(), 4);
  for (char16_t u : name) PutNumber(out, u, 2);
}

void PutKey(std::string& out, const Key& key) {
  PutName(out, key.name);
  PutNumber(out, key.values.size(), 4);
  for (const Value& v : key.values) {
    PutName(out, v.name);
    PutNumber(out, v.type, 4);
    PutNumber(out, v.data.size(), 4);
    out.append(reinterpret_cast<const char*>(v.data.data()), v.data.size());
  }
  PutNumber(out, key.subkeys.size(), 4);
  for (const Key& sub : key.subkeys) PutKey(out, sub);
}

// Reads the body strictly; the first broken rule stops it with a reason.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool Number(std::uint64_t& v, int size) {
    if (bytes_.size() - pos_ < static_cast<std::size_t>(size)) return Fail("truncated");
    v = 0;
    for (int i = 0; i < size; ++i) v |= std::uint64_t(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
    pos_ += size;
    return true;
  }

  bool Name(std::u16string& name) {
    std::uint64_t units;
    if (!Number(units, 4)) return false;
    if (units > (bytes_.size() - pos_) / 2) return Fail("truncated name");
    name.resize(units);
    for (auto& u : name) {
      std::uint64_t v = 0;
      Number(v, 2);
      u = static_cast<char16_t>(v);
    }
    return true;
  }

  // Appends the value to the list; the caller indexes the list once all are read.
  bool ValueOf(Key& key) {
    Value value;
    std::uint64_t type, size;
    if (!Name(value.name) || !Number(type, 4) || !Number(size, 4)) return false;
    if (size > bytes_.size() - pos_) return Fail("truncated data");
    value.type = static_cast<DWORD>(type);
    value.data.assign(bytes_.begin() + pos_, bytes_.begin() + pos_ + size);
    pos_ += size;
    key.values.push_back(std::move(value));
    return true;
  }

  bool KeyOf(Key& key, std::size_t depth) {
    if (depth > kMaxDepth) return Fail("keys nested too deeply");
    std::uint64_t count;
    if (!Name(key.name)) return false;
    if (depth > 0 && (key.name.empty() || key.name.size() > kMaxKeyName ||
                      key.name.find(u'\\') != std::u16string::npos))
      return Fail("bad key name");
    if (depth == 0 && !key.name.empty()) return Fail("named root");
    if (!Number(count, 4)) return false;
    // Sized once for the values announced, as far as the bytes left can hold them (a value takes at
    // least 12), so that a damaged count cannot make it ask for more.
    key.values.reserve(std::size_t(std::min<std::uint64_t>(count, (bytes_.size() - pos_) / 12)));
    for (std::uint64_t i = 0; i < count; ++i)
      if (!ValueOf(key)) return false;
    if (!key.IndexValues()) return Fail("duplicate value name");
    if (!Number(count, 4)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
      Key sub;
      if (!KeyOf(sub, depth + 1)) return false;
      if (!key.subkeys.empty() && CompareNames(key.subkeys.back().name, sub.name) >= 0)
        return Fail("sub-keys duplicate or out of order");
      key.subkeys.push_back(std::move(sub));
    }
    return true;
  }

  bool AtEnd() { return pos_ == bytes_.size() || Fail("bytes after the root key"); }
  const std::string& Why() const { return why_; }

 private:
  bool Fail(const char* why) {
    if (why_.empty()) why_ = why;
    return false;
  }
  std::string_view bytes_;
  std::size_t pos_ = 0;
  std::string why_;
};

}  // namespace

std::string Serialize(const Key& root) {
  std::string body;
  PutKey(body, root);
  std::string out(kMagic, sizeof kMagic);
  PutNumber(out, kVersion, 4);
  PutNumber(out, Crc32(body), 4);
  PutNumber(out, body.size(), 8);
  return out + body;
}

std::optional<Key> Parse(std::string_view bytes, std::string* why) {
  auto fail = [&](std::string reason) -> std::optional<Key> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return fail("not a registry file");
  Reader header(bytes.substr(4, kHeaderSize - 4));
  std::uint64_t version, crc, length;
  header.Number(version, 4);
  header.Number(crc, 4);
  header.Number(length, 8);
  if (version != kVersion) return fail("unknown version " + std::to_string(version));
  std::string_view body = bytes.substr(kHeaderSize);
  if (length != body.size()) return fail("length does not match (truncated or extended)");
  if (crc != Crc32(body)) return fail("checksum does not match");
  Key root;
  Reader reader(body);
  if (!reader.KeyOf(root, 0) || !reader.AtEnd()) return fail(reader.Why());
  return root;
}

}  // namespace vzreg
