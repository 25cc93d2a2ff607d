// The "return" member of a command's result as UTF-8, "(none)" when the command returned no text.
#pragma once

#include <string>

#include "base/cmdObj.h"
#include "base/utStr.h"
#include "base/utUnicode.h"

inline std::string Return(const cmdResult_S* result) {
  utJsonValue_C* value = const_cast<utJsonValue_C&>(result->value).Member(u"return");
  return value && value->GetString() ? Utf16ToUtf8(value->GetString()->GetBuffer()) : std::string("(none)");
}
