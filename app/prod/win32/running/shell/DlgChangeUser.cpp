/*
 * Shows the local users in a one-column table and logs the picked one in before the dialog closes.
 * A row stores the pointer of its user, so a focus change in the grid leads straight back to a
 * CSportUser, which the grid keeps and also reports to the dialog. Confirm makes the focused user
 * active and runs the blocking login; a rejection restores the previous user, otherwise the dialog
 * ends and a hub event tells of a change. Rows hold plain pointers, so the grid has to be refilled
 * whenever a user is added or removed.
 */
#include "app/prod/win32/running/shell/DlgChangeUser.h"

#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include "app/prod/win32/running/shell/DlgCreateNewUser.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "app/prod/win32/running/sport/ProfileCmdObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/DebugLog.h"
#include "base/EventHub.h"
#include "base/WaitCursor.h"

namespace {

constexpr int kEventUserLoggedIn = 345;
constexpr int kEventUserChanged = 348;

QString ChangeUserUi(UINT id) { return QString::fromStdU16String(LoadUiString(id)); }

}  // namespace

// Copied piece by piece rather than replaced in place: GCC 12 takes an in-place replace here for a copy
// of overlapping ranges and warns (-Wrestrict) when the function is compiled outside a batch.
std::u16string ShownNickName(const CSportUser* user) {
  const std::u16string name = user->GetNickName();
  std::u16string shown;
  shown.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    // compare shortens the count to what is left of the name, so a name that ends in "%2" is
    // simply unequal and gets copied as it is. "Ann%20Lee" becomes "Ann Lee".
    const bool blank = name.compare(at, 3, u"%20") == 0;
    shown += blank ? u' ' : name[at];
    at += blank ? 3 : 1;
  }
  return shown;
}

CSportUser* UserOfRow(const QTableWidget* grid, int row) {
  // Qt reports row -1 when no cell is current; that and a row without an item both give null.
  const QTableWidgetItem* item = row >= 0 ? grid->item(row, 0) : nullptr;
  return item != nullptr ? reinterpret_cast<CSportUser*>(item->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

CGridUserList::CGridUserList(CDlgChangeUser* dialog, QWidget* parent) : QTableWidget(parent), fDialog(dialog) {
  setObjectName(QString::number(CDlgChangeUser::kUsers));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->hide();
  connect(this, &QTableWidget::currentCellChanged, this, [this](int row) { OnFocusChanged(row); });
}

void CGridUserList::Fill() {
  CWaitCursor wait;
  {
    // While the rows are rebuilt a currentCellChanged would overwrite the dialog's remembered
    // user. The blocker ends with this scope, because the selection of the active row further down
    // has to be reported.
    const QSignalBlocker quiet(this);
    clear();
    // clear() drops items and headers but keeps the table's dimensions, so the rows go separately.
    setRowCount(0);
    setColumnCount(1);
    setHorizontalHeaderLabels({ChangeUserUi(172)});
    setColumnWidth(0, 200);
    // The old pointer may belong to a user that has just been removed.
    fFocusedUser = nullptr;
    utList_C<CSportUser*> users;
    CSportProjMgr::GetInstance()->FindUsers(u"", users);
    for (utListNode_S* pos = users.GetHeadPosition(); pos;) {
      CSportUser* user = users.GetNext(pos);
      const int row = rowCount();
      insertRow(row);
      auto* cell = new QTableWidgetItem(QString::fromStdU16String(ShownNickName(user)));
      cell->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(user)));
      setItem(row, 0, cell);
    }
  }
  CSportUser* active = CSportProjMgr::GetInstance()->GetActiveUser();
  for (int row = 0; row < rowCount(); ++row) {
    // Fires currentCellChanged, so the active user reaches fFocusedUser and the dialog on the same
    // path as a click.
    if (active != nullptr && UserOfRow(this, row) == active) setCurrentCell(row, 0);
  }
}

void CGridUserList::OnFocusChanged(int row) {
  CSportUser* user = UserOfRow(this, row);
  // A row without a user leaves the last focused user in place.
  if (user == nullptr) return;
  fFocusedUser = user;
  fDialog->OnUserFocused(user);
}

CDlgChangeUser::CDlgChangeUser(QWidget* parent) : CExtResizableDialog(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* prompt = new QLabel(this);
  prompt->setObjectName(QString::number(kPrompt));
  fGrid = new CGridUserList(this, this);
  auto* newUser = new QPushButton(this);
  newUser->setObjectName(QString::number(kNewUser));
  fConfirm = new QPushButton(this);
  fConfirm->setObjectName(QString::number(kConfirm));
  auto* cancel = new QPushButton(this);
  cancel->setObjectName(QString::number(kCancel));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(newUser);
  buttons->addStretch();
  buttons->addWidget(fConfirm);
  buttons->addWidget(cancel);
  layout->addWidget(prompt);
  layout->addWidget(fGrid);
  layout->addLayout(buttons);
  connect(newUser, &QPushButton::clicked, this, [this] { OnNewUser(); });
  connect(fConfirm, &QPushButton::clicked, this, [this] { OnConfirm(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  fConfirm->setDefault(true);
}

int CDlgChangeUser::DoModal() {
  OnInitDialog();
  return CExtResizableDialog::DoModal();
}

BOOL CDlgChangeUser::OnInitDialog() {
  setWindowTitle(ChangeUserUi(194));
  findChild<QLabel*>(QString::number(kPrompt))->setText(ChangeUserUi(195));
  findChild<QPushButton*>(QString::number(kNewUser))->setText(ChangeUserUi(183) + QStringLiteral("..."));
  fConfirm->setText(ChangeUserUi(102));
  findChild<QPushButton*>(QString::number(kCancel))->setText(ChangeUserUi(103));
  FillGrid();
  // Fill has already reported an active user through OnUserFocused; this also covers the case
  // without one, where the pointer becomes null.
  fRemembered = CSportProjMgr::GetInstance()->GetActiveUser();
  return TRUE;
}

void CDlgChangeUser::FillGrid() { fGrid->Fill(); }

void CDlgChangeUser::OnUserFocused(CSportUser* user) { fRemembered = user; }

void CDlgChangeUser::OnConfirm() {
  // A login blocks this thread; Confirm stays off meanwhile so that no second login starts.
  if (!fConfirm->isEnabled()) return;
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  CSportUser* previous = manager->GetActiveUser();
  if (previous == nullptr) fNoActiveUser = true;
  fRemembered = fGrid->FocusedUser();
  if (fRemembered == nullptr) {
    ShowUserBox(GetSafeHwnd(), LoadUiString(195));
    return;
  }
  if (fRemembered == previous) fSameUser = true;
  CSportUser* user = fRemembered;
  // The user is active before its login is tried, hence the rejection branch below has to put the
  // previous one back.
  manager->SetActiveUser(user);
  fConfirm->setEnabled(false);
  CWaitCursor wait;
  const std::u16string errorType = LoginLocalUser(*user);
  fConfirm->setEnabled(true);
  // An empty error type, from a failed request or an unreadable answer, matches neither this test
  // nor the next.
  if (errorType == u"6" || errorType == u"8") {
    ShowUserBox(GetSafeHwnd(), LoadUiString(256));
    Log(errorType == u"6" ? u"Email is wrong...\n" : u"Password is wrong...\n");
    manager->SetActiveUser(previous);
    // Moves the focus back to the previous user's row, or to none when there was no active user.
    FillGrid();
    return;
  }
  if (errorType == u"36" || errorType == u"37" || errorType == u"38") {
    Log(u"\nFb expire!! Do Fb re-login!!\n");
    // Exactly the confirmed user goes, not the first user of its e-mail.
    CProfileCmdObj::GetInstance()->profileRemoveUser(user);
    fRemembered = nullptr;
    FillGrid();
    CDlgCreateNewUser login;
    login.DoModal();
  }
  // A first active user gives event 345 and a switch to another one gives 348.
  if (fNoActiveUser) {
    CEventHub::GetInstance().Fire(-1, kEventUserLoggedIn, nullptr);
  } else if (fSameUser) {
    fSameUser = false;
  } else {
    CEventHub::GetInstance().Fire(-1, kEventUserChanged, nullptr);
  }
  EndDialog(IDOK);
}

void CDlgChangeUser::OnNewUser() {
  CDlgCreateNewUser login;
  // With this flag a successful e-mail login leaves the active user as it was and fires no event,
  // so the new user merely appears as one more row.
  login.SetCalledByUserDialog();
  if (login.DoModal() != IDOK) return;
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  if (fRemembered == nullptr) fRemembered = manager->GetActiveUser();
  // The refill focuses the active user, so the remembered one has to be active first for its row
  // to keep the focus.
  manager->SetActiveUser(fRemembered);
  FillGrid();
}

void CDlgChangeUser::OnCancel() {
  // Leaving without a choice is possible only while some user is active; otherwise the dialog
  // stays open.
  if (CSportProjMgr::GetInstance()->GetActiveUser() != nullptr) {
    EndDialog(IDCANCEL);
    return;
  }
  ShowUserBox(GetSafeHwnd(), LoadUiString(196));
}
