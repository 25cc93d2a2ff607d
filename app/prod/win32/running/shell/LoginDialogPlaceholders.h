#pragma once
// Stand-ins of the login and sign-up dialog and the change-user dialog until they are built: each
// ends at once with Cancel, so the main dialog's login check runs its no-login paths.
#include "app/prod/win32/running/shell/UiKit.h"

class CDlgCreateNewUser {
 public:
  int DoModal() { return IDCANCEL; }
  void ClearCalledByUserDialog() {}
};

class CDlgChangeUser {
 public:
  int DoModal() { return IDCANCEL; }
};
