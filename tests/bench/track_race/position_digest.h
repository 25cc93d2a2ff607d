// A digest of the positions of a read's records, in order, that our reader and the peer's can both
// give: the only fields both sides read alike from every input. Each coordinate is taken in units of
// 1e-7 degrees (the inputs' precision), so that two parsers' last-bit differences never enter it.
#pragma once

#include <cmath>
#include <cstdint>

namespace vzbench {

class PositionDigest {
 public:
  void Add(double latitude, double longitude) {
    Mix(std::llround(latitude * 1e7));
    Mix(std::llround(longitude * 1e7));
  }
  std::uint64_t Value() const { return hash_; }

 private:
  void Mix(long long value) { hash_ = (hash_ ^ std::uint64_t(value)) * 1099511628211ULL; }
  std::uint64_t hash_ = 14695981039346656037ULL;
};

}  // namespace vzbench
