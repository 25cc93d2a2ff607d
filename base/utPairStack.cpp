/*
 * Push wraps the two pointers in a heap pair that Pop deletes; the objects they point to are never
 * freed.
 */
#include "base/utPairStack.h"

utPairStack_C::~utPairStack_C() {
  while (Pair* pair = fList.RemoveHead()) delete pair;
}

void utPairStack_C::Push(void* first, void* second) { fList.AddHead(new Pair{first, second}); }

void utPairStack_C::Pop(void*& first, void*& second) {
  Pair* pair = fList.RemoveHead();
  first = pair ? pair->first : nullptr;
  second = pair ? pair->second : nullptr;
  delete pair;
}
