// Until the registry stand-in exists, the trace switches are kept as the keys of the section "Corvane"
// in the SDK's own settings file "Vellix.ini" under the user's configuration folder.
#include <QStandardPaths>

#include "sdk/DebugTrace.h"
#include "sdk/IniFile.h"

namespace vellix {

bool ReadTraceSwitchText(std::u16string_view name, std::u16string& text) {
  const std::u16string file =
      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdU16String() + u"/Vellix.ini";
  return ReadIniString(file, u"Corvane", std::u16string(name), text) == 0;
}

}  // namespace vellix
