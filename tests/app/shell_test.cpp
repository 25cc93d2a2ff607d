/*
 * Checks where the program places its workspace folder, what two runs leave in the log folder, and
 * how the modeless progress dialog behaves before, while and after its window exists. Both
 * Workspace tests build their paths from XDG_DOCUMENTS_DIR, which must be set, because a path
 * cannot be made from the null that std::getenv would return. The log test writes from child
 * processes, so each write counts as a separate start. The dialog test stays in this process and
 * needs the QApplication its fixture makes first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/prod/win32/running/shell/PDlg.h"
#include "app/prod/win32/running/shell/VEvozaraVod.h"
#include "base/DebugLog.h"
#include "base/Registry.h"
#include "tests/base/RunInChild.h"
#include "tests/base/Utf16Bytes.h"
#include "tests/support/test_env.h"
#include "tests/support/qt_app.h"

namespace fs = std::filesystem;

namespace {

constexpr const char16_t* kOptionsKey = u"Software\\Quillon Applications\\Vantor\\OptionsSetting";

// Reads the value straight from the registry instead of asking theApp. If the key cannot be
// opened, the text returned equals no folder, so the comparison fails with a readable reason.
std::u16string StoredWorkspace() {
  CRegistry options;
  if (!options.Open(kOptionsKey, HKEY_CURRENT_USER, KEY_READ)) return u"(no key)";
  return options.GetEntry(u"Stridel_Workspace_Location").GetString();
}

TEST(Workspace, IsOrbenaWorkspaceInTheDocumentsFolderAndIsStoredInTheOptions) {
  // The path holds its own copy of the text, so it survives the unset below and can restore the
  // variable for the log test.
  const fs::path documents = std::getenv("XDG_DOCUMENTS_DIR");
  const utStr_C folder = theApp.GetWorkspaceFolder();
  EXPECT_EQ(fs::path(folder.GetBuffer()), documents / "Orbena_Workspace");
  EXPECT_EQ(StoredWorkspace(), std::u16string(folder.GetBuffer()));
  EXPECT_FALSE(fs::exists(documents / "Orbena_Workspace")) << "asking does not create it";

  ::unsetenv("XDG_DOCUMENTS_DIR");  // Qt's standard place of the documents, under the home folder
  const utStr_C fallback = theApp.GetWorkspaceFolder();
  EXPECT_EQ(fs::path(fallback.GetBuffer()), vztest::TestHome() / "Documents" / "Orbena_Workspace");
  EXPECT_EQ(StoredWorkspace(), std::u16string(fallback.GetBuffer()));
  ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
}

TEST(Workspace, TwoStartsLeaveTheCurrentLogAndTheOneBefore) {
  const fs::path log = fs::path(std::getenv("XDG_DOCUMENTS_DIR")) / "Orbena_Workspace" / "log";
  vztest::RunInChild([] { CDebugLog::GetInstance().WriteLine(u"InitInstance (000)\n"); });
  vztest::RunInChild([] { CDebugLog::GetInstance().WriteLine(u"InitInstance (001)\n"); });

  std::string earlier;
  for (const auto& entry : fs::directory_iterator(log))
    if (entry.path().filename() != "debug.log") earlier = entry.path().filename().string();
  EXPECT_EQ(std::distance(fs::directory_iterator(log), fs::directory_iterator()), 2);
  ASSERT_EQ(earlier.size(), std::string("debuglog_20250131235959.log").size()) << earlier;
  EXPECT_EQ(earlier.substr(0, 9), "debuglog_");
  // The 14 digits fill positions 9 to 22, so the first other character is the dot at 23.
  EXPECT_EQ(earlier.find_first_not_of("0123456789", 9), 23u);

  const std::u16string head = u"Orbena 0.1\n>> Start debug dumping \n";
  const std::u16string tail = u">> End of debug dumping\n";
  EXPECT_EQ(vztest::ReadFileBytes(log / earlier), vztest::Utf16LeBytes(head + u"InitInstance (000)\n" + tail));
  // The second start must begin a new debug.log: the first child's line may appear only in the
  // renamed file.
  EXPECT_EQ(vztest::ReadFileBytes(log / "debug.log"), vztest::Utf16LeBytes(head + u"InitInstance (001)\n" + tail));
}

class ProgressDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = vztest::MakeTestApplication();
  }
  // Outlives the widgets of a test, since the locals of the test body are destroyed before the
  // fixture's members.
  std::unique_ptr<QApplication> app_;
};

TEST_F(ProgressDialog, ShowsWhatItIsGivenOnceCreatedAndEndsOnDestroy) {
  CPDlgModeless progress;
  CPDlg* dialog = progress.GetDialog();
  progress.SetRangeAndPos(5, 50);  // no window yet: only the range is kept
  progress.SetLineText(1, u"Reading");
  EXPECT_FALSE(dialog->isVisible());
  progress.Create();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->CancelButton()->isHidden());
  progress.SetCaption(u"Upload");
  progress.SetLineText(2, u"File 2 of 3");
  progress.SetPos(20);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Upload"));
  EXPECT_EQ(dialog->Line(1)->text(), QStringLiteral("Reading"));
  EXPECT_EQ(dialog->Line(2)->text(), QStringLiteral("File 2 of 3"));
  EXPECT_EQ(dialog->Bar()->maximum(), 50) << "the stored range";
  EXPECT_EQ(dialog->Bar()->value(), 20);
  progress.Destroy();
  // The local dialog still holds the old address, so from here on only progress is asked.
  EXPECT_EQ(progress.GetDialog(), nullptr);
  progress.SetPos(30);  // nothing left to update
  progress.Destroy();
}

}  // namespace
