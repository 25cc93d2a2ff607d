#pragma once
// A chained hash table that knows nothing of its nodes: callbacks hash, compare and link them. Nodes
// are the caller's records; the table owns only its bucket array. Unlinking never lowers the node
// count, so the table doubles when the number of insertions reaches four per bucket.
#include <cstdint>

class utHash_C {
 public:
  using NodeHashFn = std::uint32_t (*)(const void* node);
  using KeyHashFn = std::uint32_t (*)(const void* key);
  using MatchesFn = bool (*)(const void* node, const void* key);
  using GetNextFn = void* (*)(const void* node);
  using SetNextFn = void (*)(void* node, void* next);

  utHash_C(NodeHashFn nodeHash, KeyHashFn keyHash, MatchesFn matches, GetNextFn getNext, SetNextFn setNext,
           std::uint32_t bucketCount);
  ~utHash_C();
  utHash_C(const utHash_C&) = delete;
  utHash_C& operator=(const utHash_C&) = delete;

  // The first node of the key's chain that holds the key, taken out of its chain with unlink; null
  // when absent.
  void* Find(const void* key, bool unlink);
  // Puts the node at the head of its chain, doubling the table first when it is full.
  void Insert(void* node);
  // Takes exactly this node out of its chain; true when it was there.
  bool Remove(void* node);

  std::uint32_t GetBucketCount() const { return fBucketCount; }
  std::uint32_t GetNodeCount() const { return fNodeCount; }

 private:
  void Grow();

  std::uint32_t fBucketCount;
  std::uint32_t fThreshold;
  std::uint32_t fNodeCount = 0;
  void** fBuckets;
  NodeHashFn fNodeHash;
  KeyHashFn fKeyHash;
  MatchesFn fMatches;
  GetNextFn fGetNext;
  SetNextFn fSetNext;
};
