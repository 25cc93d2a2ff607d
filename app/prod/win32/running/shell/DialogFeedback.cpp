/*
 * Collects a bug report from the user and chooses the logs to go with it. The constructor lays out
 * the controls and calls OnInitDialog, so both log paths are settled before the user types
 * anything. OnConfirm then copies the typed texts into the public fields and ends the dialog,
 * unless the description is empty.
 */
#include "app/prod/win32/running/shell/DialogFeedback.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <filesystem>

#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "base/DebugLog.h"
#include "platform/prompts.h"

namespace fs = std::filesystem;

namespace {
QString Ui(UINT id) { return QString::fromStdU16String(LoadUiString(id)); }
}  // namespace

std::u16string NewestOtherLog(const std::u16string& logFolder) {
  std::error_code ec;
  fs::directory_iterator it(fs::path(logFolder), ec);
  if (ec) return {};
  std::u16string newest;
  fs::file_time_type newestTime;
  // If the listing fails midway the loop ends, and the newest file seen so far is still returned.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    if (entry.path().filename() == "debug.log") continue;
    // A folder, or a link to one, is no log.
    std::error_code statError;
    if (!fs::is_regular_file(entry.path(), statError)) continue;
    const fs::file_time_type time = fs::last_write_time(entry.path(), statError);
    if (statError) continue;
    // The empty test lets the first file in, as newestTime holds no real file's time until then.
    if (newest.empty() || time > newestTime) {
      newest = entry.path().u16string();
      newestTime = time;
    }
  }
  return newest;
}

CDialogFeedback::CDialogFeedback(QWidget* parent)
    : CExtResizableDialog(parent),
      fPhoneLabel(new QLabel(this)),
      fPhone(new QLineEdit(this)),
      fDescriptionLabel(new QLabel(this)),
      fDescription(new QPlainTextEdit(this)),
      fOk(new QPushButton(QStringLiteral("OK"), this)),
      fCancel(new QPushButton(QStringLiteral("Cancel"), this)) {
  auto* layout = new QGridLayout(this);
  layout->addWidget(fPhoneLabel, 0, 0);
  layout->addWidget(fPhone, 0, 1);
  layout->addWidget(fDescriptionLabel, 1, 0, Qt::AlignTop);
  layout->addWidget(fDescription, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(fOk);
  buttons->addWidget(fCancel);
  layout->addLayout(buttons, 2, 0, 1, 2);
  connect(fOk, &QPushButton::clicked, this, [this] { OnConfirm(); });
  connect(fCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  resize(560, 260);
  OnInitDialog();
}

BOOL CDialogFeedback::OnInitDialog() {
  setWindowTitle(Ui(274));
  fPhoneLabel->setText(Ui(269));
  fDescriptionLabel->setText(Ui(270));
  const std::u16string logFolder = (fs::path(GetWorkspaceLocation()) / "log").u16string();
  std::error_code ec;
  // Without a log folder both paths stay empty and no snapshot is made, but the dialog still
  // opens.
  if (!fs::is_directory(fs::path(logFolder), ec)) return TRUE;
  // Listed before the copy is made: a copy left by an earlier report can be the newest other log.
  otherLogPath = NewestOtherLog(logFolder);
  currentLogPath = CDebugLog::GetInstance().SnapshotToCurrent().GetBuffer();
  return TRUE;
}

void CDialogFeedback::OnConfirm() {
  description = fDescription->toPlainText().toStdU16String();
  phone = fPhone->text().toStdU16String();
  // The dialog stays open after a refusal, and the next OK copies both texts again. An empty phone
  // number is accepted.
  if (description.empty()) {
    CurrentPrompts().MessageBox(GetSafeHwnd(), LoadUiString(275), u"", MB_OK);
    return;
  }
  EndDialog(IDOK);
}
