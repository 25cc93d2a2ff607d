/*
 * Hosts the browser control that shows the service's Facebook login page, and hands it the owning
 * dialog and the receiver of the session signature.
 */
#include "app/prod/win32/running/shell/DlgFBLogin.h"

#include <QVBoxLayout>

#include "app/prod/win32/running/service/ServiceRequests.h"
#include "app/prod/win32/running/shell/DlgCreateNewUser.h"
#include "base/WaitCursor.h"

CDlgFBLogin::CDlgFBLogin(QWidget* parent) : CExtResizableDialog(parent), m_browser(new CFBLogin(this)) {
  m_browser->setObjectName(QString::number(kBrowser));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_browser);
  resize(1020, 700);
}

QString CDlgFBLogin::Caption() { return QStringLiteral("Facebook"); }

int CDlgFBLogin::DoModal() {
  OnInitDialog();
  return CExtResizableDialog::DoModal();
}

BOOL CDlgFBLogin::OnInitDialog() {
  CWaitCursor wait;
  setWindowTitle(Caption());
  // Owner and signature receiver are set before Navigate, so the page cannot report a login while
  // they are still unset.
  m_browser->SetOwnerDialog(this);
  m_browser->SetSignatureSink(&SetMainWindowSessionSignature);
  m_browser->Navigate(MakeFbLoginPageLink());
  return TRUE;
}
