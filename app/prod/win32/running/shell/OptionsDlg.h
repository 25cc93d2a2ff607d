#pragma once
// COptionsDlg: the Options dialog. A language picked in the list takes effect at once (stored, texts
// reloaded, event 307 fired); OK records the options through the tool-options command, and a changed
// workspace folder restarts the program. The workspace row is kept hidden, as the dialog ships.
#include <string>

#include "app/prod/win32/running/shell/UiKit.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class COptionsDlg : public CExtResizableDialog {
 public:
  explicit COptionsDlg(QWidget* parent = nullptr);
  ~COptionsDlg() override;

  BOOL OnInitDialog();
  void OnLanguageChanged();
  void OnAutoClearClicked();
  void OnBrowse();
  void OnOK();
  void OnCancel() override;

  // A control by its resource id (1230, 1231, 1232, 1056, 1058, 1002, 1350, 1349, 1265, 1, 2).
  QWidget* Control(int id) const;
  QComboBox* LanguageList() const { return fLanguage; }
  int HubId() const { return fHubId; }

 private:
  void LoadTexts();

  QGroupBox* fLanguageGroup;
  QLabel* fLanguageLabel;
  QComboBox* fLanguage;
  QGroupBox* fDeviceGroup;
  QCheckBox* fAutoClear;
  QWidget* fLine;
  QLabel* fWorkspaceLabel;
  QLineEdit* fWorkspace;
  QPushButton* fBrowse;
  QPushButton* fOk;
  QPushButton* fCancel;
  int fHubId = 0;
};

// The display language for a user UI language when none is stored: by its primary language (the
// low 10 bits), English for a language the program has no choice for.
WORD DisplayLanguageOfUserLanguage(WORD userLanguage);

// Lets the user pick a folder. True with `path` set to it; false with `path` emptied when the user
// cancels. The pickers of this system cannot be held under a root folder: `root` is not used.
bool BrowseForFolder(std::u16string& path, const std::u16string& title, HWND owner, const char16_t* root,
                     const char16_t* initialFolder);
