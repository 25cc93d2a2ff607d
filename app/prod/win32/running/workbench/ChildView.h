#pragma once
// CChildView: the frame's lower pane, a tab page container whose one page is the main page browser.
// Made, it logs in the only local user, or asks for a user when there are none or several.
#include "app/prod/win32/running/workbench/ExtControlBars.h"
#include "base/utList.h"
#include "platform/win_types.h"

class CMainPageBrowser;
class CSportUser;

class CChildView : public CExtTabPageContainerWnd, public CExtHookSpy, public CExtPmBridge {
 public:
  static constexpr int kBrowserId = 102;

  explicit CChildView(QWidget* parent = nullptr);
  ~CChildView() override;

  // 0 made, -1 failed.
  int OnCreate();
  // The view's chance at a command before the frame; it handles none of the frame's.
  bool OnCmdMsg(UINT command);

  // The browser's navigation through its history, and a reload.
  void GoBack();
  void GoForward();
  void Refresh();

  CMainPageBrowser* Browser() const { return m_browser; }
  const utList_C<CSportUser*>& Users() const { return m_users; }

 private:
  CMainPageBrowser* m_browser = nullptr;
  utList_C<CSportUser*> m_users;
};
