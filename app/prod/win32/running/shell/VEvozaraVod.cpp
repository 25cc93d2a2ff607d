#include "app/prod/win32/running/shell/VEvozaraVod.h"

#include <QDir>
#include <QStandardPaths>

#include <cstdlib>
#include <string>

#include "base/DebugLog.h"
#include "base/Registry.h"
#include "base/utUnicode.h"

namespace {

constexpr const char16_t* kOptionsKey = u"Software\\Quillon Applications\\Vantor\\OptionsSetting";
constexpr const char16_t* kWorkspaceValue = u"Stridel_Workspace_Location";

// The user's documents folder as the XDG variable or Qt's standard paths name it, else the home folder.
std::u16string DocumentsFolder() {
  const char* xdg = std::getenv("XDG_DOCUMENTS_DIR");
  if (xdg && xdg[0] == '/') return Utf8ToUtf16(xdg);
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return (documents.isEmpty() ? QDir::homePath() : documents).toStdU16String();
}

utStr_C AppWorkspaceFolder() { return theApp.GetWorkspaceFolder(); }

}  // namespace

VEvozaraVod theApp;

VEvozaraVod::VEvozaraVod() { CDebugLog::SetWorkspaceSource(AppWorkspaceFolder); }

utStr_C VEvozaraVod::GetWorkspaceFolder() {
  std::u16string folder = DocumentsFolder();
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  folder += u"Orbena_Workspace";
  CRegistry options(CRegistry::CREATE);
  if (options.Open(kOptionsKey, HKEY_CURRENT_USER, KEY_ALL_ACCESS)) options.GetEntry(kWorkspaceValue).SetString(folder.c_str());
  return utStr_C(folder.c_str());
}
