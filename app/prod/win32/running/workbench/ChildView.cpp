/*
 * Fills the pane with its one browser page, then settles which user the program starts with. The
 * browser exists before the users are looked up, and the number of users found picks the branch: a
 * dialog to create one, a direct login, or a dialog to choose. The navigation calls are passed on
 * to the browser and do nothing before OnCreate has made it.
 */
#include "app/prod/win32/running/workbench/ChildView.h"

#include "app/prod/win32/running/formats/ServiceSettings.h"
#include "app/prod/win32/running/shell/DlgChangeUser.h"
#include "app/prod/win32/running/shell/DlgCreateNewUser.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/workbench/MainPageBrowser.h"
#include "base/DebugLog.h"

CChildView::CChildView(QWidget* parent) : CExtTabPageContainerWnd(parent) {}

CChildView::~CChildView() = default;

int CChildView::OnCreate() {
  Log(u"CChildView_OnCreate +++++\n");
  setDocumentMode(true);
  setTabBarAutoHide(true);
  Log(u"Create SUCCESS!\n");
  Log(u"Initialize browser +++\n");
  m_browser = new CMainPageBrowser(this);
  m_browser->setObjectName(QString::number(kBrowserId));
  PageInsert(m_browser, u"MainPageBrowser");
  Log(u"Initialize browser ---\n");
  Log(u"Browser goes to " + GetWebBase() + u"\n");

  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  // No earlier user stays active: with a single user the new one is set here, otherwise the choice
  // is left to the dialog.
  manager->SetActiveUser(nullptr);
  m_users.RemoveAll();
  const int count = manager->FindUsers(u"", m_users);
  if (count == 0) {
    Log(u"Create new user dialog +++\n");
    CDlgCreateNewUser login(this);
    login.DoModal();
    Log(u"Create new user dialog ---\n");
  } else if (count == 1) {
    Log(u"Auto-Login +++\n");
    manager->SetActiveUser(m_users.GetHead());
    Log(u"Auto-Login ---\n");
  } else {
    Log(u"Change user dialog +++\n");
    CDlgChangeUser change(this);
    change.DoModal();
    Log(u"Change user dialog ---\n");
  }
  Log(u"CChildView_OnCreate -----\n");
  // The dialogs' results are not looked at, so a cancelled one still counts as made.
  return 0;
}

bool CChildView::OnCmdMsg(UINT) { return false; }

void CChildView::GoBack() {
  if (m_browser != nullptr) m_browser->back();
}

void CChildView::GoForward() {
  if (m_browser != nullptr) m_browser->forward();
}

void CChildView::Refresh() {
  if (m_browser != nullptr) m_browser->reload();
}
