#pragma once
// utPairStack_C: a stack of pointer pairs kept in a utList_C; the stack owns the pairs.
#include "base/utList.h"

class utPairStack_C {
 public:
  utPairStack_C() = default;
  ~utPairStack_C();
  utPairStack_C(const utPairStack_C&) = delete;
  utPairStack_C& operator=(const utPairStack_C&) = delete;

  void Push(void* first, void* second);
  // Takes the top pair; both null when the stack is empty.
  void Pop(void*& first, void*& second);
  int GetCount() const { return fList.GetCount(); }

 private:
  struct Pair {
    void* first;
    void* second;
  };
  utList_C<Pair*> fList;
};
