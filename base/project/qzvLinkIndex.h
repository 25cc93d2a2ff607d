#pragma once
// The links of one link table by their start object (type and id), in id order. A store builds it on
// the first lookup of that table and keeps it by every create, write and delete; a link whose start is
// changed in memory and never written is found under the start it was last written with, which the
// caller's check of the record's own fields then turns away.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/project/qzvObj.h"

class qzvObjTable_C;

class qzvLinkIndex_C {
 public:
  // Every live link of the table.
  explicit qzvLinkIndex_C(const qzvObjTable_C& table);

  // Files the link under its present start (moving it from an earlier one); a deleted link is removed.
  void Note(const qzvTag_C* link);
  void Forget(const qzvTag_C* link);
  // The ids of the links filed under the start, ascending; null when there are none.
  const std::vector<std::int32_t>* Find(int startType, std::int32_t startId) const;

 private:
  static std::uint64_t KeyOf(int startType, std::int32_t startId) {
    return (static_cast<std::uint64_t>(static_cast<std::uint8_t>(startType)) << 32) |
           static_cast<std::uint32_t>(startId);
  }
  void Add(std::int32_t id, std::uint64_t key);

  std::unordered_map<std::uint64_t, std::vector<std::int32_t>> fByStart;
  // Per link id the key it is filed under, or kNone.
  std::vector<std::uint64_t> fFiled;
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
};
