/*
 * Lists the users in a grid and lets the user add one or remove the chosen one. DoModal sets the
 * texts and fills the grid before the dialog runs. Focusing a row passes its user to the dialog,
 * and OnDeleteUser acts on that choice. The rows hold plain pointers to users, so Fill must build
 * them anew after an addition or removal. WidenForGrid belongs after Fill, since it relies on the
 * column widths measured there.
 */
#include "app/prod/win32/running/shell/DlgUserInfo.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/prod/win32/running/shell/DlgChangeUser.h"
#include "app/prod/win32/running/shell/DlgCreateNewUser.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "app/prod/win32/running/sport/ProfileCmdObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/WaitCursor.h"
#include "platform/prompts.h"

namespace {

QString UserInfoUi(UINT id) { return QString::fromStdU16String(LoadUiString(id)); }

}  // namespace

CGridUserListWnd::CGridUserListWnd(CDlgUserInfo* dialog, QWidget* parent) : QTableWidget(parent), fDialog(dialog) {
  setObjectName(QString::number(CDlgUserInfo::kUsers));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->hide();
  horizontalHeader()->setStretchLastSection(true);
  connect(this, &QTableWidget::currentCellChanged, this, [this](int row) { OnFocusChanged(row); });
}

void CGridUserListWnd::Fill() {
  CWaitCursor wait;
  // Emptying and filling the table moves the current cell; without the blocker, OnFocusChanged
  // would select users in the middle of the rebuild.
  const QSignalBlocker quiet(this);
  clear();
  setRowCount(0);
  setColumnCount(2);
  setHorizontalHeaderLabels({UserInfoUi(172), UserInfoUi(173)});
  // The old pointer may belong to a user who has just been removed.
  fFocusedUser = nullptr;
  utList_C<CSportUser*> users;
  CSportProjMgr::GetInstance()->FindUsers(u"", users);
  for (utListNode_S* pos = users.GetHeadPosition(); pos;) {
    CSportUser* user = users.GetNext(pos);
    const int row = rowCount();
    insertRow(row);
    auto* name = new QTableWidgetItem(QString::fromStdU16String(ShownNickName(user)));
    // The address travels in the name cell as an integer. The row does not own the user and must
    // not outlast it.
    name->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(user)));
    setItem(row, 0, name);
    setItem(row, 1, new QTableWidgetItem(QString::fromStdU16String(user->GetEmail())));
  }
  // Each column at least its usual extent and wide enough for its longest text.
  const int extents[] = {150, 200};
  fColumnsWidth = 0;
  for (int column = 0; column < 2; ++column) {
    // The largest of three widths wins: with a usual 150, a longest text of 230 and a header of
    // 80, the column gets 230.
    const int width = std::max({extents[column], sizeHintForColumn(column),
                                horizontalHeader()->sectionSizeHint(column)});
    setColumnWidth(column, width);
    fColumnsWidth += width;
  }
  // Makes the layout ask sizeHint again, which now uses the new total width.
  updateGeometry();
  // No row is chosen at the start. Signals are still blocked here, so the dialog is not told.
  setCurrentCell(-1, -1);
}

QSize CGridUserListWnd::sizeHint() const {
  // Wide enough for every column beside a vertical scroll bar, so the dialog opens with none cut.
  QSize hint = QTableWidget::sizeHint();
  // Columns of 230 and 200, a frame of 1 on each side and a scroll bar of 16 ask for 448.
  hint.setWidth(std::max(hint.width(), fColumnsWidth + 2 * frameWidth() + verticalScrollBar()->sizeHint().width()));
  return hint;
}

void CGridUserListWnd::OnFocusChanged(int row) {
  CSportUser* user = UserOfRow(this, row);
  // A row without a user, such as -1, leaves the earlier choice in place.
  if (user == nullptr) return;
  fFocusedUser = user;
  fDialog->SetSelectedUser(user);
}

CDlgUserInfo::CDlgUserInfo(QWidget* parent) : CExtResizableDialog(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(this);
  label->setObjectName(QString::number(kListLabel));
  fGrid = new CGridUserListWnd(this, this);
  auto* buttons = new QHBoxLayout;
  for (int id : {kAddUser, kDeleteUser, kEditUser, kOk}) {
    auto* button = new QPushButton(this);
    // The control's number serves as its object name, by which the lookups below and in
    // OnInitDialog find it.
    button->setObjectName(QString::number(id));
    buttons->addWidget(button);
  }
  layout->addWidget(label);
  layout->addWidget(fGrid);
  layout->addLayout(buttons);
  auto button = [this](int id) { return findChild<QPushButton*>(QString::number(id)); };
  connect(button(kAddUser), &QPushButton::clicked, this, [this] { OnAddUser(); });
  connect(button(kDeleteUser), &QPushButton::clicked, this, [this] { OnDeleteUser(); });
  connect(button(kEditUser), &QPushButton::clicked, this, [this] { OnEditUser(); });
  connect(button(kOk), &QPushButton::clicked, this, [this] { OnOK(); });
}

int CDlgUserInfo::DoModal() {
  OnInitDialog();
  return CExtResizableDialog::DoModal();
}

BOOL CDlgUserInfo::OnInitDialog() {
  setWindowTitle(UserInfoUi(175));
  findChild<QLabel*>(QString::number(kListLabel))->setText(UserInfoUi(176));
  const std::pair<int, UINT> texts[] = {{kAddUser, 177}, {kDeleteUser, 178}, {kEditUser, 179}, {kOk, 102}};
  for (const auto& [id, string] : texts) findChild<QPushButton*>(QString::number(id))->setText(UserInfoUi(string));
  fGrid->Fill();
  WidenForGrid();
  // The button is created and connected like the others but not offered.
  findChild<QPushButton*>(QString::number(kEditUser))->hide();
  return TRUE;
}

void CDlgUserInfo::WidenForGrid() {
  // Qt's first size of a window stops at two thirds of the screen, which cuts a long e-mail: the
  // dialog takes what its grid asks, up to the whole width of the screen, and never shrinks here.
  const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
  // The window's own frame is taken off, since resize sets the inside only: a 1920 wide screen and
  // 2 of frame leave 1918. Without a screen there is no limit.
  const QSize room = shown ? shown->availableGeometry().size() - (frameGeometry().size() - geometry().size())
                           : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  QSize wanted = sizeHint().expandedTo(minimumSizeHint());
  // Once the dialog has been sized or shown, its present size is the lower bound.
  if (testAttribute(Qt::WA_Resized) || isVisible()) wanted = wanted.expandedTo(size());
  // The screen limit is applied last, so it wins over the wanted size.
  resize(wanted.boundedTo(room));
}

void CDlgUserInfo::OnAddUser() {
  CDlgCreateNewUser login;
  login.SetCalledByUserDialog();
  // A cancelled login leaves the list as it is.
  if (login.DoModal() != IDOK) return;
  fGrid->Fill();
  // The new user may have a longer e-mail than the widths so far allow for.
  WidenForGrid();
}

void CDlgUserInfo::OnDeleteUser() {
  if (fSelectedUser == nullptr) return;
  if (ShowUserBox(GetSafeHwnd(), LoadUiString(174), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // Exactly the row's user goes, not the first user of its e-mail.
  CProfileCmdObj::GetInstance()->profileRemoveUser(fSelectedUser);
  // Cleared because the pointer no longer names a listed user. Fill leaves no row current, so a
  // further deletion needs a new pick first.
  fSelectedUser = nullptr;
  fGrid->Fill();
}
