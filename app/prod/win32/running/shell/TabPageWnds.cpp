/*
 * Turns Qt's page-change signal into the selection notification, which walks the new page's window
 * list and calls setFocus on each non-null entry.
 */
#include "app/prod/win32/running/shell/TabPageWnds.h"

CTabPageWnds::CTabPageWnds(QWidget* parent) : QTabWidget(parent) {
  connect(this, &QTabWidget::currentChanged, this, [this](int page) {
    // Qt passes only the new index, so the old one is kept here; -1 means no current page, and no
    // focus moves.
    const int old = fCurrent;
    fCurrent = page;
    if (page >= 0) OnTabWndSelectionChange(old, page, false);
  });
}

CTabPageWnds::~CTabPageWnds() { fPageWnds.clear(); }

void CTabPageWnds::AddPageWnd(long page, QWidget* window) {
  auto& list = fPageWnds[page];
  if (!list) list = std::make_unique<utList_C<QWidget*>>();
  list->AddTail(window);
}

const utList_C<QWidget*>* CTabPageWnds::PageList(long page) const {
  const auto found = fPageWnds.find(page);
  return found == fPageWnds.end() ? nullptr : found->second.get();
}

bool CTabPageWnds::OnTabWndSelectionChange(long, long newPage, bool preSelectionTest) {
  // The container itself accepts every selection.
  const bool answer = true;
  if (preSelectionTest) return answer;
  // Indexing adds an empty slot for an unknown page, so the list must be made before it is walked.
  auto& list = fPageWnds[newPage];
  if (!list) list = std::make_unique<utList_C<QWidget*>>();
  utListNode_S* position = list->GetHeadPosition();
  while (position != nullptr)
    if (QWidget* window = list->GetNext(position)) window->setFocus(Qt::OtherFocusReason);
  return answer;
}
