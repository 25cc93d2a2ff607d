/*
 * Chains the caller's nodes in buckets chosen by hash modulo the bucket count. Find picks the
 * bucket from the key, Insert and Remove from the node, so both hash callbacks must agree for
 * equal keys. Growth relinks the same nodes into a larger array.
 */
#include "base/utHash.h"

#include <new>

#include "base/utMem.h"

// A count of 0 becomes 1, so the modulo never divides by zero.
utHash_C::utHash_C(NodeHashFn nodeHash, KeyHashFn keyHash, MatchesFn matches, GetNextFn getNext,
                   SetNextFn setNext, std::uint32_t bucketCount)
    : fBucketCount(bucketCount ? bucketCount : 1),
      fThreshold(4 * fBucketCount),
      fBuckets(static_cast<void**>(MemAlloc(sizeof(void*) * fBucketCount, true))),
      fNodeHash(nodeHash),
      fKeyHash(keyHash),
      fMatches(matches),
      fGetNext(getNext),
      fSetNext(setNext) {
  if (!fBuckets) throw std::bad_alloc();
}

utHash_C::~utHash_C() { MemFree(fBuckets); }

void* utHash_C::Find(const void* key, bool unlink) {
  void** link = &fBuckets[fKeyHash(key) % fBucketCount];
  void* previous = nullptr;
  for (void* node = *link; node; previous = node, node = fGetNext(node)) {
    if (!fMatches(node, key)) continue;
    if (unlink) {
      if (previous)
        fSetNext(previous, fGetNext(node));
      else
        *link = fGetNext(node);
    }
    return node;
  }
  return nullptr;
}

void utHash_C::Insert(void* node) {
  // Growing replaces the array and the modulus, so it precedes the bucket choice: with 8 buckets,
  // the 33rd insertion first doubles to 16.
  if (fNodeCount >= fThreshold) Grow();
  void*& head = fBuckets[fNodeHash(node) % fBucketCount];
  // The link is always set, so a node that was in a table before cannot drag a stale chain along.
  fSetNext(node, head);
  head = node;
  ++fNodeCount;
}

// Matches by address, so the node must still hash as it did when inserted.
bool utHash_C::Remove(void* node) {
  void** link = &fBuckets[fNodeHash(node) % fBucketCount];
  void* previous = nullptr;
  for (void* current = *link; current; previous = current, current = fGetNext(current)) {
    if (current != node) continue;
    if (previous)
      fSetNext(previous, fGetNext(node));
    else
      *link = fGetNext(node);
    return true;
  }
  return false;
}

void utHash_C::Grow() {
  const std::uint32_t count = fBucketCount * 2;
  // Doubling 2^31 wraps to 0; the table then keeps its size.
  if (count < fBucketCount) return;
  auto** buckets = static_cast<void**>(MemAlloc(sizeof(void*) * count, true));
  if (!buckets) return;  // goes on with the buckets it has
  for (std::uint32_t i = 0; i < fBucketCount; ++i) {
    for (void* node = fBuckets[i]; node;) {
      // Saved first, because relinking overwrites it; pushing at the head can reverse the order
      // within a chain.
      void* next = fGetNext(node);
      void*& head = buckets[fNodeHash(node) % count];
      fSetNext(node, head);
      head = node;
      node = next;
    }
  }
  MemFree(fBuckets);
  fBuckets = buckets;
  fBucketCount = count;
  fThreshold *= 2;
}
