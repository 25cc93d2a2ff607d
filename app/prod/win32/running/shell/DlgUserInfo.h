#pragma once
// CDlgUserInfo: the local users with their nick names and e-mail addresses; Add User opens the login
// and sign-up dialog, Delete User removes the user of the focused row after a question.
#include <QPushButton>
#include <QTableWidget>

#include "app/prod/win32/running/shell/UiKit.h"

class CSportUser;
class CDlgUserInfo;

// The users, one row each with nick name and e-mail; each row carries its user. No row is focused
// after a fill.
class CGridUserListWnd : public QTableWidget {
 public:
  CGridUserListWnd(CDlgUserInfo* dialog, QWidget* parent);
  void Fill();
  CSportUser* FocusedUser() const { return fFocusedUser; }
  QSize sizeHint() const override;

 private:
  void OnFocusChanged(int row);

  CDlgUserInfo* fDialog;
  CSportUser* fFocusedUser = nullptr;
  int fColumnsWidth = 0;  // of the columns as the last fill sized them
};

class CDlgUserInfo : public CExtResizableDialog {
 public:
  enum : int { IDD = 135 };
  enum : int { kListLabel = 1026, kUsers = 1031, kAddUser = 1028, kDeleteUser = 1029, kEditUser = 1030, kOk = 1 };

  explicit CDlgUserInfo(QWidget* parent = nullptr);

  int DoModal();
  BOOL OnInitDialog();
  void SetSelectedUser(CSportUser* user) { fSelectedUser = user; }
  CSportUser* SelectedUser() const { return fSelectedUser; }
  void OnAddUser();
  void OnDeleteUser();
  void OnEditUser() {}
  void OnOK() { EndDialog(IDOK); }
  CGridUserListWnd* Grid() const { return fGrid; }

 private:
  void WidenForGrid();

  CGridUserListWnd* fGrid;
  CSportUser* fSelectedUser = nullptr;
};
