/*
 * Turns vectors and lists into byte buffers and back. The store side appends to a fresh buffer,
 * and the load side runs a Reader over the input and undoes the same steps in the same order, so a
 * change to what is written needs its counterpart in the reading. A failed check gives
 * std::nullopt for the whole collection, while bytes left after the last element are ignored.
 */
#include "base/CollectionArchive.h"

namespace {

// Shifting makes the output independent of the host's byte order: 0x1234 in 2 bytes appends 0x34,
// 0x12. Bits above the given width are dropped.
void PutLe(ArchiveBytes& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutCount(ArchiveBytes& out, size_t count) {
  // 0xFFFF is the escape, so 65534 is stored as FE FF, but 65535 already needs FF FF FF FF 00 00.
  if (count < 0xFFFF) return PutLe(out, count, 2);
  PutLe(out, 0xFFFF, 2);
  PutLe(out, count, 4);
}

void PutString(ArchiveBytes& out, const std::u16string& text) {
  out.push_back(0xFF);
  PutLe(out, 0xFFFE, 2);
  size_t n = text.size();
  // A length of 254 takes the single byte FE; 255 becomes FF FF 00, since a lone FF announces the
  // longer form.
  if (n < 0xFF) {
    PutLe(out, n, 1);
  } else if (n < 0xFFFE) {
    out.push_back(0xFF);
    PutLe(out, n, 2);
  } else {
    out.push_back(0xFF);
    PutLe(out, 0xFFFF, 2);
    PutLe(out, n, 4);
  }
  for (char16_t c : text) PutLe(out, c, 2);
}

template <typename Range>
ArchiveBytes StoreStrings(const Range& items) {
  ArchiveBytes out;
  PutCount(out, items.size());
  for (const std::u16string& s : items) PutString(out, s);
  return out;
}

template <typename T>
ArchiveBytes StoreNumbers(const std::vector<T>& items) {
  ArchiveBytes out;
  PutCount(out, items.size());
  for (T v : items) PutLe(out, v, sizeof(T));
  return out;
}

// A cursor over stored data that refuses to read past its end.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), left_(data ? size : 0) {}
  bool Le(uint64_t& value, int bytes) {
    // Tested before anything changes, so a failed read leaves both the cursor and value as they
    // were.
    if (left_ < static_cast<size_t>(bytes)) return false;
    value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t{p_[i]} << (8 * i);
    p_ += bytes;
    left_ -= static_cast<size_t>(bytes);
    return true;
  }
  bool Count(uint64_t& count) { return Le(count, 2) && (count != 0xFFFF || Le(count, 4)); }
  size_t Left() const { return left_; }

 private:
  const uint8_t* p_;
  size_t left_;
};

template <typename T>
std::optional<std::vector<T>> LoadNumbers(const uint8_t* data, size_t size) {
  Reader in(data, size);
  uint64_t count;
  // Dividing the bytes left cannot overflow, and it bounds the allocation below: with 10 bytes
  // left, at most two 32-bit items pass.
  if (!in.Count(count) || count > in.Left() / sizeof(T)) return std::nullopt;
  std::vector<T> items(count);
  for (T& v : items) {
    uint64_t value = 0;
    // The result can be ignored because the count check has already ensured enough bytes.
    in.Le(value, sizeof(T));
    v = static_cast<T>(value);
  }
  return items;
}

bool LoadString(Reader& in, std::u16string& text) {
  uint64_t mark, unicode, n;
  if (!in.Le(mark, 1) || mark != 0xFF || !in.Le(unicode, 2) || unicode != 0xFFFE || !in.Le(n, 1)) return false;
  // Each escape overwrites n with the next wider length, so the order of these two tests matters.
  if (n == 0xFF && !in.Le(n, 2)) return false;
  if (n == 0xFFFF && !in.Le(n, 4)) return false;
  if (n > in.Left() / 2) return false;
  text.resize(n);
  for (char16_t& c : text) {
    uint64_t unit = 0;
    in.Le(unit, 2);
    c = static_cast<char16_t>(unit);
  }
  return true;
}

}  // namespace

ArchiveBytes ArchiveStore(const std::vector<uint8_t>& items) { return StoreNumbers(items); }
ArchiveBytes ArchiveStore(const std::vector<uint16_t>& items) { return StoreNumbers(items); }
ArchiveBytes ArchiveStore(const std::vector<uint32_t>& items) { return StoreNumbers(items); }
ArchiveBytes ArchiveStore(const std::vector<std::u16string>& items) { return StoreStrings(items); }
ArchiveBytes ArchiveStore(const std::list<std::u16string>& items) { return StoreStrings(items); }

std::optional<std::vector<uint8_t>> ArchiveLoadBytes(const uint8_t* d, size_t n) { return LoadNumbers<uint8_t>(d, n); }
std::optional<std::vector<uint16_t>> ArchiveLoadWords(const uint8_t* d, size_t n) { return LoadNumbers<uint16_t>(d, n); }
std::optional<std::vector<uint32_t>> ArchiveLoadDwords(const uint8_t* d, size_t n) { return LoadNumbers<uint32_t>(d, n); }

std::optional<std::vector<std::u16string>> ArchiveLoadStrings(const uint8_t* data, size_t size) {
  Reader in(data, size);
  uint64_t count;
  // Every text takes at least four bytes, which bounds a damaged count.
  if (!in.Count(count) || count > in.Left() / 4) return std::nullopt;
  std::vector<std::u16string> items(count);
  for (std::u16string& s : items) {
    if (!LoadString(in, s)) return std::nullopt;
  }
  return items;
}
