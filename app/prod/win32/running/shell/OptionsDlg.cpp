/*
 * Builds the dialog's controls, fills them from the stored options and only then connects their
 * signals. The language and the auto-clear switch are stored as soon as the user changes them, so
 * Cancel does not take them back. What waits for OK is the record of the tool options and the
 * workspace folder. The folder is compared with the stored one, so the hidden edit field must be
 * filled even though the user never sees it.
 */
#include "app/prod/win32/running/shell/OptionsDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdint>

#include "app/prod/win32/running/shell/DlgStatusBar.h"
#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "app/prod/win32/running/shell/VEvozaraVod.h"
#include "app/prod/win32/running/shell/toolCmdObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "base/EventHub.h"
#include "platform/prompts.h"

namespace {

// The rows appear in the list in this order. Row 0 is also the one shown for a language that has
// no row, so English must stay first.
const struct {
  LANGID id;
  const char16_t* text;
} kLanguageChoices[] = {
    {1033, u"English"},
    {1028, u"正體中文 / Traditional Chinese"},
};

QString OptionsUi(UINT id) { return QString::fromStdU16String(LoadUiString(id)); }

}  // namespace

// The low 10 bits drop the regional part: 0x0C0A gives 0x0A and so 3082, and 0x0804 gives 0x04 and
// so 1028. The result may be a language without a row in the list, such as 1041.
WORD DisplayLanguageOfUserLanguage(WORD userLanguage) {
  switch (userLanguage & 0x3ff) {
    case 0x04: return 1028;
    case 0x05: return 1029;
    case 0x07: return 1031;
    case 0x09: return 1033;
    case 0x0A: return 3082;
    case 0x0C: return 1036;
    case 0x10: return 1040;
    case 0x11: return 1041;
    case 0x12: return 1042;
    case 0x13: return 1043;
    case 0x19: return 1049;
    case 0x1E: return 1054;
    default: return 1033;
  }
}

bool BrowseForFolder(std::u16string& path, const std::u16string& title, HWND owner, const char16_t*,
                     const char16_t* initialFolder) {
  (void)title;
  const std::u16string chosen = CurrentPrompts().PickFolder(owner, initialFolder ? initialFolder : u"");
  path = chosen;
  return !chosen.empty();
}

COptionsDlg::COptionsDlg(QWidget* parent)
    : CExtResizableDialog(parent),
      fLanguageGroup(new QGroupBox(this)),
      fLanguageLabel(new QLabel(fLanguageGroup)),
      fLanguage(new QComboBox(fLanguageGroup)),
      fDeviceGroup(new QGroupBox(this)),
      fAutoClear(new QCheckBox(fDeviceGroup)),
      fLine(new QFrame(this)),
      fWorkspaceLabel(new QLabel(this)),
      fWorkspace(new QLineEdit(this)),
      fBrowse(new QPushButton(QStringLiteral("..."), this)),
      fOk(new QPushButton(this)),
      fCancel(new QPushButton(this)) {
  // The member is declared as a plain QWidget, so the cast relies on the initializer above having
  // made a QFrame.
  static_cast<QFrame*>(fLine)->setFrameShape(QFrame::HLine);
  static_cast<QFrame*>(fLine)->setFrameShadow(QFrame::Sunken);
  auto* languageRow = new QHBoxLayout(fLanguageGroup);
  languageRow->addWidget(fLanguageLabel);
  languageRow->addWidget(fLanguage, 1);
  auto* deviceRow = new QVBoxLayout(fDeviceGroup);
  deviceRow->addWidget(fAutoClear);
  auto* workspaceRow = new QHBoxLayout;
  workspaceRow->addWidget(fWorkspaceLabel);
  workspaceRow->addWidget(fWorkspace, 1);
  workspaceRow->addWidget(fBrowse);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(fOk);
  buttons->addWidget(fCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fLanguageGroup);
  layout->addWidget(fDeviceGroup);
  layout->addLayout(workspaceRow);
  layout->addStretch(1);
  layout->addWidget(fLine);
  layout->addLayout(buttons);
  fOk->setDefault(true);

  // The registered handler is IgnoreHubEvent; the id it yields is what OnLanguageChanged passes
  // when it fires event 307, so registration comes before the signals are connected.
  fHubId = CEventHub::GetInstance().Register(&IgnoreHubEvent, this);
  OnInitDialog();
  connect(fLanguage, &QComboBox::currentIndexChanged, this, [this] { OnLanguageChanged(); });
  connect(fAutoClear, &QCheckBox::clicked, this, [this] { OnAutoClearClicked(); });
  connect(fBrowse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(fOk, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(fCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

COptionsDlg::~COptionsDlg() { CEventHub::GetInstance().Unregister(fHubId); }

BOOL COptionsDlg::OnInitDialog() {
  fWorkspaceLabel->hide();
  fWorkspace->hide();
  fBrowse->hide();
  LANGID language = GetDisplayLanguage();
  // The derived language is only used to choose the row; it is not stored, so the option stays 0
  // until the user picks a language.
  if (language == 0) language = DisplayLanguageOfUserLanguage(SystemUiLanguage());
  // clear, addItem and setCurrentIndex all change the current index. Without the blocker, a call
  // made after the constructor has connected the signal would store a language the user did not
  // pick.
  const QSignalBlocker quiet(fLanguage);
  fLanguage->clear();
  int selected = 0;
  for (int row = 0; row < int(std::size(kLanguageChoices)); ++row) {
    fLanguage->addItem(QString::fromUtf16(kLanguageChoices[row].text), int(kLanguageChoices[row].id));
    if (kLanguageChoices[row].id == language) selected = row;
  }
  fLanguage->setCurrentIndex(selected);
  // OnOK takes any difference from the stored folder as a change, so an unfilled field would start
  // the restart path whenever a folder is stored.
  fWorkspace->setText(QString::fromStdU16String(GetWorkspaceLocation()));
  LoadTexts();
  fAutoClear->setChecked(GetAutoClearLog());
  return TRUE;
}

void COptionsDlg::LoadTexts() {
  setWindowTitle(OptionsUi(139));
  fLanguageGroup->setTitle(OptionsUi(116));
  fLanguageLabel->setText(OptionsUi(138));
  fDeviceGroup->setTitle(OptionsUi(211));
  fAutoClear->setText(OptionsUi(213));
  fWorkspaceLabel->setText(OptionsUi(133));
  fOk->setText(OptionsUi(102));
  fCancel->setText(OptionsUi(103));
}

void COptionsDlg::OnLanguageChanged() {
  const int row = fLanguage->currentIndex();
  // The index is -1 when the list has no current row.
  if (row < 0) return;
  std::int32_t language = fLanguage->itemData(row).toInt();
  // The new language is set before the menu bar and the dialog's texts are loaded again, so both
  // come up in it. A parent that is not a CDlgStatusBar, or none, simply gets no menu reload.
  SetUiLanguage(LANGID(language));
  SetDisplayLanguage(LANGID(language));
  if (auto* main = dynamic_cast<CDlgStatusBar*>(parentWidget())) main->ReloadMenuBar();
  LoadTexts();
  // The event carries the address of a local variable, which is valid only until this function
  // returns.
  CEventHub::GetInstance().Fire(fHubId, 307, &language);
}

// Connected to clicked, which a program's own setChecked does not emit, so filling the dialog
// writes nothing.
void COptionsDlg::OnAutoClearClicked() { SetAutoClearLog(fAutoClear->isChecked()); }

void COptionsDlg::OnBrowse() {
  // A separate variable is needed because BrowseForFolder empties its path on cancel; the field
  // then keeps its old text.
  std::u16string folder;
  const std::u16string initial = fWorkspace->text().toStdU16String();
  if (BrowseForFolder(folder, LoadUiString(163), GetSafeHwnd(), nullptr, initial.c_str()))
    fWorkspace->setText(QString::fromStdU16String(folder));
}

void COptionsDlg::OnOK() {
  // Starting from the last options keeps their other fields; only the language is replaced, read
  // back from the store where OnLanguageChanged put it.
  toolOptions_S options = toolCmdObj_C::GetInstance()->LastOptions();
  options.displayLanguage = GetDisplayLanguage();
  toolCmdObj_C::GetInstance()->toolOptions(options);
  const std::u16string folder = fWorkspace->text().toStdU16String();
  if (folder == GetWorkspaceLocation()) {
    EndDialog(IDOK);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  CurrentPrompts().MessageBox(GetSafeHwnd(), LoadUiString(166), u"", MB_OK | MB_ICONINFORMATION);
  CSportProjMgr::GetInstance()->SaveAll();
  // The folder is stored before the launch so that the new instance finds it when it reads the
  // option. This instance quits only when the launch succeeded.
  SetWorkspaceLocation(folder);
  if (LaunchRestartInstance()) PostQuitMessage(0);
  QApplication::restoreOverrideCursor();
}

void COptionsDlg::OnCancel() { EndDialog(IDCANCEL); }

// Ids 1 and 2 are the standard IDOK and IDCANCEL; an id the dialog does not have gives null.
QWidget* COptionsDlg::Control(int id) const {
  switch (id) {
    case 1230: return fLanguageGroup;
    case 1231: return fLanguageLabel;
    case 1232: return fLanguage;
    case 1056: return fDeviceGroup;
    case 1058: return fAutoClear;
    case 1002: return fLine;
    case 1350: return fWorkspaceLabel;
    case 1349: return fWorkspace;
    case 1265: return fBrowse;
    case 1: return fOk;
    case 2: return fCancel;
    default: return nullptr;
  }
}
