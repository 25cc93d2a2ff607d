/*
 * Links and unlinks nodes at the ends or in the middle of a list, keeping head, tail and count in
 * step. Insertions take their node from the pool through NewNode, and single removals return it
 * through RemoveAt. RemoveAll skips the links and deletes the pool, which the next insertion
 * creates anew.
 */
#include "base/utList.h"

#include <new>

namespace {

constexpr size_t kNodesPerBlock = 64;  // the pool rounds this to blocks of 128 nodes

}  // namespace

void utListBase_C::RemoveAll() {
  delete fPool;
  fPool = nullptr;
  fHead = fTail = nullptr;
  fCount = 0;
}

utListNode_S* utListBase_C::NewNode(void* item, utListNode_S* prev, utListNode_S* next) {
  if (!fPool) fPool = new utPool_C(sizeof(utListNode_S), kNodesPerBlock);
  auto* node = static_cast<utListNode_S*>(fPool->Alloc());
  // Thrown before the count or a link changes, so the list stays as it was.
  if (!node) throw std::bad_alloc();
  node->item = item;
  node->prev = prev;
  node->next = next;
  ++fCount;
  return node;
}

void utListBase_C::FreeNode(utListNode_S* node) {
  --fCount;
  fPool->Free(node);
}

utListNode_S* utListBase_C::AddTailItem(void* item) {
  utListNode_S* node = NewNode(item, fTail, nullptr);
  if (fTail) fTail->next = node;
  else fHead = node;
  fTail = node;
  return node;
}

utListNode_S* utListBase_C::AddHeadItem(void* item) {
  utListNode_S* node = NewNode(item, nullptr, fHead);
  if (fHead) fHead->prev = node;
  else fTail = node;
  fHead = node;
  return node;
}

void utListBase_C::RemoveAt(utListNode_S* node) {
  if (!node) return;
  // A missing neighbour means the node was the head or the tail, so that end moves instead.
  if (node->prev) node->prev->next = node->next;
  else fHead = node->next;
  if (node->next) node->next->prev = node->prev;
  else fTail = node->prev;
  FreeNode(node);
}

void* utListBase_C::RemoveHeadItem() {
  if (!fHead) return nullptr;
  // The item is read first, because RemoveAt gives the node's memory back.
  void* item = fHead->item;
  RemoveAt(fHead);
  return item;
}

void* utListBase_C::RemoveTailItem() {
  if (!fTail) return nullptr;
  void* item = fTail->item;
  RemoveAt(fTail);
  return item;
}

utListNode_S* utListBase_C::FindItem(const void* item, const utListNode_S* after) const {
  for (utListNode_S* node = after ? after->next : fHead; node; node = node->next)
    if (node->item == item) return node;
  return nullptr;
}

utListNode_S* utListBase_C::FindIndex(int index) const {
  if (index < 0 || index >= fCount) return nullptr;
  utListNode_S* node = fHead;
  while (index-- > 0) node = node->next;
  return node;
}
