#pragma once
// utJsonMembers_C: the members of a JSON object, ordered by key, in one block. Keys are ordered by
// their 16-bit units compared as unsigned numbers, and each occurs once. A parsed answer holds many
// small objects: a block of their own for every member made their trees large, and slow to build,
// walk and free.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class utJsonValue_C;

class utJsonMembers_C {
public:
  using value_type = std::pair<std::u16string, utJsonValue_C*>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  utJsonMembers_C() = default;
  // Takes members that are already in key order, each key once (a copy's, or the reader's).
  explicit utJsonMembers_C(std::vector<value_type>&& ordered) : fMembers(std::move(ordered)) {}

  iterator begin() { return fMembers.begin(); }
  iterator end() { return fMembers.end(); }
  const_iterator begin() const { return fMembers.begin(); }
  const_iterator end() const { return fMembers.end(); }
  size_t size() const { return fMembers.size(); }
  bool empty() const { return fMembers.empty(); }

  iterator find(std::u16string_view key) {
    auto at = LowerBound(key);
    return at != fMembers.end() && at->first == key ? at : fMembers.end();
  }
  const_iterator find(std::u16string_view key) const {
    return const_cast<utJsonMembers_C*>(this)->find(key);
  }
  size_t count(std::u16string_view key) const { return find(key) != end() ? 1 : 0; }

  // Adds the member unless its key is present: the member of the key, and whether it was added.
  std::pair<iterator, bool> emplace(std::u16string_view key, utJsonValue_C* value) {
    auto at = LowerBound(key);
    if (at != fMembers.end() && at->first == key) return {at, false};
    return {fMembers.emplace(at, std::u16string(key), value), true};
  }
  iterator erase(const_iterator at) { return fMembers.erase(at); }
  // The value of the key, added as null when absent.
  utJsonValue_C*& operator[](std::u16string_view key) { return emplace(key, nullptr).first->second; }

private:
  iterator LowerBound(std::u16string_view key) {
    return std::lower_bound(fMembers.begin(), fMembers.end(), key,
                            [](const value_type& member, std::u16string_view k) { return member.first < k; });
  }

  std::vector<value_type> fMembers;
};
