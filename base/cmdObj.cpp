#include "base/cmdObj.h"

void cmdResult_S::Reset() {
  status = 0;
  value.Free();
}

void cmdResult_S::SetReturn(int newStatus, bool succeeded) {
  status = newStatus;
  value.SetObject();
  value.AddMember(u"return", utJsonValue_C(succeeded ? u"true" : u"false"));
}
