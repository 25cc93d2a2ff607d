#pragma once
// utList_C: a doubly linked list of item pointers whose nodes come from a utPool_C owned by the
// list (created on the first insertion, 128 nodes per block). The list never frees its items.
#include <type_traits>

#include "base/utPool.h"

struct utListNode_S {
  void* item;
  utListNode_S* prev;
  utListNode_S* next;
};

// The untyped list; utList_C puts the item type on it.
class utListBase_C {
 public:
  utListBase_C() = default;
  ~utListBase_C() { RemoveAll(); }
  utListBase_C(const utListBase_C&) = delete;
  utListBase_C& operator=(const utListBase_C&) = delete;

  // Frees every node at once with the pool; the items are untouched.
  void RemoveAll();
  int GetCount() const { return fCount; }
  utListNode_S* GetHeadPosition() const { return fHead; }
  // Unlinks the node and gives it back to the pool; a null node is ignored.
  void RemoveAt(utListNode_S* node);
  // The node at a zero-based index; null when out of range.
  utListNode_S* FindIndex(int index) const;
  // The node pool, null before the first insertion and after RemoveAll.
  const utPool_C* GetPool() const { return fPool; }

 protected:
  utListNode_S* AddTailItem(void* item);
  utListNode_S* AddHeadItem(void* item);
  void* RemoveHeadItem();
  void* RemoveTailItem();
  // First node holding item after the node `after` (from the head when after is null).
  utListNode_S* FindItem(const void* item, const utListNode_S* after) const;

 private:
  utListNode_S* NewNode(void* item, utListNode_S* prev, utListNode_S* next);
  void FreeNode(utListNode_S* node);

  utListNode_S* fHead = nullptr;
  utListNode_S* fTail = nullptr;
  int fCount = 0;
  utPool_C* fPool = nullptr;
};

template <class T = void*>
class utList_C : public utListBase_C {
  static_assert(std::is_pointer_v<T>, "utList_C holds pointers");

 public:
  utListNode_S* AddTail(T item) { return AddTailItem(Untyped(item)); }
  // The append step alone: a new tail node whose item the caller sets.
  utListNode_S* NewTailNode() { return AddTailItem(nullptr); }
  utListNode_S* AddHead(T item) { return AddHeadItem(Untyped(item)); }
  utListNode_S* Add(T item, bool atHead) { return atHead ? AddHead(item) : AddTail(item); }
  T GetHead() const { return GetAt(GetHeadPosition()); }
  T RemoveHead() { return static_cast<T>(RemoveHeadItem()); }
  T RemoveTail() { return static_cast<T>(RemoveTailItem()); }
  utListNode_S* Find(T item, const utListNode_S* after = nullptr) const {
    return FindItem(Untyped(item), after);
  }
  bool Contains(T item) const { return Find(item) != nullptr; }
  // Removes the first node holding the item; true when one was found.
  bool Remove(T item) {
    utListNode_S* node = Find(item);
    RemoveAt(node);
    return node != nullptr;
  }
  T GetAt(const utListNode_S* node) const { return node ? static_cast<T>(node->item) : nullptr; }
  // The item at the position, moving the position on; null when the position is null.
  T GetNext(utListNode_S*& position) const {
    if (!position) return nullptr;
    T item = static_cast<T>(position->item);
    position = position->next;
    return item;
  }

 private:
  static void* Untyped(T item) {
    return const_cast<void*>(static_cast<const volatile void*>(item));
  }
};
