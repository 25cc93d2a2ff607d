#pragma once
// CDlgChangeUser: picks one of the local users and logs it in with its stored e-mail and password;
// New User opens the login and sign-up dialog. Only Confirm decides whether the chosen user is the one
// already active (no event then): moving the focus between rows never does.
#include <QPushButton>
#include <QTableWidget>
#include <string>

#include "app/prod/win32/running/shell/UiKit.h"

class CSportUser;
class CDlgChangeUser;

// A nick name as the user lists show it: every "%20" a blank.
std::u16string ShownNickName(const CSportUser* user);
// The user a row of a user list carries.
CSportUser* UserOfRow(const QTableWidget* grid, int row);

// The users, one row each with its nick name; each row carries its user.
class CGridUserList : public QTableWidget {
 public:
  CGridUserList(CDlgChangeUser* dialog, QWidget* parent);
  // Lists every local user and focuses the row of the active one.
  void Fill();
  CSportUser* FocusedUser() const { return fFocusedUser; }

 private:
  void OnFocusChanged(int row);

  CDlgChangeUser* fDialog;
  CSportUser* fFocusedUser = nullptr;
};

class CDlgChangeUser : public CExtResizableDialog {
 public:
  enum : int { IDD = 136 };
  enum : int { kPrompt = 1032, kUsers = 1034, kNewUser = 1047, kConfirm = 1033, kCancel = 2 };

  explicit CDlgChangeUser(QWidget* parent = nullptr);

  int DoModal();
  BOOL OnInitDialog();
  // The grid's report of a newly focused row.
  void OnUserFocused(CSportUser* user);
  void OnConfirm();
  void OnNewUser();
  CGridUserList* Grid() const { return fGrid; }

 protected:
  void OnCancel() override;

 private:
  void FillGrid();

  CGridUserList* fGrid;
  QPushButton* fConfirm;
  CSportUser* fRemembered = nullptr;
  bool fSameUser = false;
  bool fNoActiveUser = false;
};
