// The tab page container: the windows registered for a page take the focus when it is selected.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include <memory>

#include "app/prod/win32/running/shell/TabPageWnds.h"
#include "tests/support/qt_app.h"

namespace {

// Registers two line edits for the middle page of a CTabPageWnds, selects pages, and checks which
// window gets the focus and when a page's window list comes into being. The change handler is
// first called directly as a test before selection, then reached through setCurrentIndex.
TEST(TabPages, TheLastRegisteredWindowOfTheSelectedPageHasTheFocus) {
  auto app = vztest::MakeTestApplication();
  {
    CTabPageWnds tabs;
    auto* first = new QWidget;
    auto* second = new QWidget;
    auto* plain = new QWidget;
    auto* a = new QLineEdit(second);
    auto* b = new QLineEdit(second);
    new QLineEdit(plain);
    tabs.addTab(first, QStringLiteral("One"));
    tabs.addTab(second, QStringLiteral("Two"));
    tabs.addTab(plain, QStringLiteral("Three"));
    tabs.AddPageWnd(1, a);
    // Registered after a, so b is the one to receive the focus when page 1 is selected.
    tabs.AddPageWnd(1, b);
    tabs.show();
    tabs.activateWindow();
    EXPECT_TRUE(tabs.OnTabWndSelectionChange(0, 1, true));
    EXPECT_NE(tabs.focusWidget(), a) << "the pre-selection test moves no focus";
    EXPECT_NE(tabs.focusWidget(), b);

    tabs.setCurrentIndex(1);
    EXPECT_EQ(tabs.focusWidget(), b);
    // Asking for a list does not make one; selecting the page in the next step does.
    EXPECT_EQ(tabs.PageList(2), nullptr);
    tabs.setCurrentIndex(2);
    ASSERT_NE(tabs.PageList(2), nullptr) << "an empty list is made for a page without one";
    EXPECT_EQ(tabs.PageList(2)->GetHeadPosition(), nullptr);
  }
}

}  // namespace
