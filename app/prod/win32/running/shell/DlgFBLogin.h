#pragma once
// CDlgFBLogin: the window in which the service's Facebook login page runs. Its browser ends it with OK
// once the page has reported a login; closing the window ends it with Cancel.
#include "app/prod/win32/running/service/FBLogin.h"
#include "app/prod/win32/running/shell/UiKit.h"

class CDlgFBLogin : public CExtResizableDialog {
 public:
  enum : int { IDD = 150, kBrowser = 1097 };

  explicit CDlgFBLogin(QWidget* parent = nullptr);

  int DoModal();
  BOOL OnInitDialog();
  CFBLogin& Browser() { return *m_browser; }
  // The window's caption, also the text of the login dialog's button that opens it.
  static QString Caption();

 private:
  CFBLogin* m_browser;
};
