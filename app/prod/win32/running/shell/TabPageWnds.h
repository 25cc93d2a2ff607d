#pragma once
// CTabPageWnds: a tab page container that remembers, per page, the windows that take the keyboard
// focus when the page is selected; the last one registered ends up with it.
#include <QTabWidget>

#include <map>
#include <memory>

#include "base/utList.h"

class CTabPageWnds : public QTabWidget {
 public:
  explicit CTabPageWnds(QWidget* parent = nullptr);
  ~CTabPageWnds() override;

  // Appends `window` to the focus list of `page`, made on first use.
  void AddPageWnd(long page, QWidget* window);

  // The selection notification: the container's own answer first; on a real selection (not the
  // pre-selection test) each window of the new page's list takes the focus in turn.
  bool OnTabWndSelectionChange(long oldPage, long newPage, bool preSelectionTest);

  // The focus list of a page, null before the page had one.
  const utList_C<QWidget*>* PageList(long page) const;

 private:
  std::map<long, std::unique_ptr<utList_C<QWidget*>>> fPageWnds;
  int fCurrent = -1;
};
