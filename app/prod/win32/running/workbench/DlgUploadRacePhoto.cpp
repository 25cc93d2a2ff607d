/*
 * Leads the user from country to date to race, asking the service for the next list after each of
 * the first two choices, and then prepares the photos of a folder on disk. Entry 0 of each list is
 * its prompt, so an index of 0 or less means that nothing is chosen. OnChooseFolder collects the
 * photo paths and sets the user's upload folder; OnOK adds the race to that folder, writes the
 * copies and then their queue files. Photos and queue names are parallel lists joined by index.
 */
#include "app/prod/win32/running/workbench/DlgUploadRacePhoto.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

#include "app/prod/win32/running/service/ServiceRequests.h"
#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "app/prod/win32/running/workbench/RacePhoto.h"
#include "base/DebugLog.h"
#include "base/WaitCursor.h"
#include "base/utDM/StdioFileEx.h"
#include "base/utFormat.h"
#include "platform/prompts.h"
#include "platform/qt_text.h"

namespace fs = std::filesystem;

namespace {

// The country list in order: the prompt, then the countries. An entry's index, 1 to 5, is itself
// the number sent to the service, so the order must not change.
constexpr UINT kCountryStrings[] = {228, 225, 226, 227, 247, 248};
// The lists' prompts and the folder browser's title, over the country, date, race and folder.
constexpr UINT kLabelStrings[] = {228, 229, 230, 233};

}  // namespace

CDlgUploadRacePhoto::CDlgUploadRacePhoto(QWidget* parent)
    : CExtResizableDialog(parent),
      fCountry(new QComboBox(this)),
      fDate(new QComboBox(this)),
      fRace(new QComboBox(this)),
      fFolder(new QLineEdit(this)),
      fBrowse(new QPushButton(QStringLiteral("..."), this)),
      fShare(new QPushButton(this)),
      fCancel(new QPushButton(this)),
      fUploadFolder(GetWorkspaceLocation()) {
  fCountry->setObjectName(QString::number(kCountry));
  fDate->setObjectName(QString::number(kDate));
  fRace->setObjectName(QString::number(kRace));
  fFolder->setObjectName(QString::number(kFolder));
  fBrowse->setObjectName(QString::number(kBrowse));
  fShare->setObjectName(QString::number(IDOK));
  fCancel->setObjectName(QString::number(IDCANCEL));
  fFolder->setReadOnly(true);
  auto* layout = new QGridLayout(this);
  // Each list and the folder box under a label of its own; a list's prompt disappears once chosen.
  int row = 0;
  for (auto [control, span] : {std::pair<QWidget*, int>{fCountry, 3}, {fDate, 3}, {fRace, 3}, {fFolder, 2}}) {
    auto* label = new QLabel(this);
    label->setBuddy(control);
    fLabels.push_back(label);
    layout->addWidget(label, row++, 0, 1, 3);
    layout->addWidget(control, row++, 0, 1, span);
  }
  // The four label and control pairs took rows 0 to 7, so row is 8 here and row - 1 is the folder
  // box's row, whose third column was left free by its span of 2.
  layout->addWidget(fBrowse, row - 1, 2);
  layout->addWidget(fShare, row, 1);
  layout->addWidget(fCancel, row, 2);
  // Qt emits activated only for a choice by the user, so refilling a list or setting its index in
  // code does not run these handlers.
  connect(fCountry, &QComboBox::activated, this, [this] { OnCountryChanged(); });
  connect(fDate, &QComboBox::activated, this, [this] { OnDateChanged(); });
  connect(fRace, &QComboBox::activated, this, [this] { OnRaceChanged(); });
  connect(fBrowse, &QPushButton::clicked, this, [this] { OnChooseFolder(); });
  connect(fShare, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(fCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

int CDlgUploadRacePhoto::DoModal() {
  OnInitDialog();
  return CExtResizableDialog::DoModal();
}

BOOL CDlgUploadRacePhoto::OnInitDialog() {
  setWindowTitle(Q(LoadUiString(224)));
  fShare->setText(Q(LoadUiString(231)));
  fCancel->setText(Q(LoadUiString(103)));
  // Labels and string ids pair up by index, so both must keep the order country, date, race,
  // folder.
  for (std::size_t i = 0; i < fLabels.size(); ++i) fLabels[i]->setText(Q(LoadUiString(kLabelStrings[i])));
  fCountry->clear();
  for (UINT id : kCountryStrings) fCountry->addItem(Q(LoadUiString(id)));
  fCountry->setCurrentIndex(0);
  ResetList(fDate, 229);
  ResetList(fRace, 230);
  fUser = CSportProjMgr::GetInstance()->GetActiveUser();
  return TRUE;
}

// Leaves only the prompt at index 0, which the handlers and OnOK read as no choice.
void CDlgUploadRacePhoto::ResetList(QComboBox* list, UINT prompt) {
  list->clear();
  list->addItem(Q(LoadUiString(prompt)));
  list->setCurrentIndex(0);
}

void CDlgUploadRacePhoto::OnCountryChanged() {
  fCountryIndex = fCountry->currentIndex();
  // Emptied before the query, so that after a failure no dates of the former country can be
  // picked.
  ResetList(fDate, 229);
  if (fCountryIndex <= 0 || fUser == nullptr) return;
  std::u16string answer;
  int result;
  {
    // The block ends the wait cursor before a message box can open.
    CWaitCursor wait;
    result = QueryRaceDates(fUser->GetDeviceName(), utFormat(u"%d", fCountryIndex), answer);
  }
  if (result != 0) {
    CurrentPrompts().MessageBox(GetSafeHwnd(), answer + fUser->GetDeviceName(), u"Orbena 0.1", MB_OK);
    return;
  }
  for (const std::u16string& date : ParseRaceDates(answer)) fDate->addItem(Q(date));
}

void CDlgUploadRacePhoto::OnDateChanged() {
  ResetList(fRace, 230);
  fRaces.clear();
  if (fDate->currentIndex() <= 0 || fUser == nullptr) return;
  const std::u16string date = fDate->currentText().toStdU16String();
  // Splits at the first dash: "2015-3" gives year "2015" and month "3". Without a dash the whole
  // text is the year and the month is empty.
  const std::size_t dash = date.find(u'-');
  const std::u16string year = date.substr(0, dash);
  const std::u16string month = dash == std::u16string::npos ? std::u16string() : date.substr(dash + 1);
  std::u16string answer;
  int result;
  {
    CWaitCursor wait;
    result = QueryRaces(fUser->GetDeviceName(), utFormat(u"%d", fCountryIndex), year, month, answer);
  }
  if (result != 0) {
    CurrentPrompts().MessageBox(GetSafeHwnd(), answer + fUser->GetDeviceName(), u"Orbena 0.1", MB_OK);
    return;
  }
  fRaces = ParseRaces(answer);
  for (const auto& race : fRaces) fRace->addItem(Q(race.second));
}

void CDlgUploadRacePhoto::OnRaceChanged() {
  if (fRace->currentIndex() <= 0) return;
  const std::u16string chosen = fRace->currentText().toStdU16String();
  // The list holds only names, so the id is looked up in fRaces by the chosen text; it stays 0
  // when no name matches.
  fRaceId = 0;
  for (const auto& race : fRaces)
    if (race.second == chosen) fRaceId = RaceIdValue(race.first);
}

void CDlgUploadRacePhoto::OnChooseFolder() {
  const std::u16string chosen = CurrentPrompts().PickFolder(GetSafeHwnd(), QDir::homePath().toStdU16String());
  if (chosen.empty()) return;
  std::u16string folder = chosen;
  if (folder.back() != u'/') folder += u'/';
  std::error_code ec;
  // is_directory comes first, so is_empty is asked only of an existing folder; the error code
  // overloads keep an unreadable path from throwing.
  const bool hasEntries = fs::is_directory(fs::path(folder), ec) && !fs::is_empty(fs::path(folder), ec);
  // Without a user whose id can name a folder, nothing is prepared into one.
  if (hasEntries && fUser != nullptr && IsPlainPathPart(fUser->GetDeviceName())) {
    const std::u16string upload = GetWorkspaceLocation() + u"/upload";
    // create_directory makes a single level, hence first "upload" and then the user's folder in
    // it; one that exists already is no error.
    fs::create_directory(fs::path(upload), ec);
    fUploadFolder = upload + u"/" + fUser->GetDeviceName();
    fs::create_directory(fs::path(fUploadFolder), ec);
    for (const std::u16string& photo : ListRacePhotos(folder)) fPhotos.push_back(photo);
  }
  fFolder->setText(Q(chosen));
}

void CDlgUploadRacePhoto::OnOK() {
  if (fCountry->currentIndex() <= 0 || fDate->currentIndex() <= 0 || fRace->currentIndex() <= 0) return;
  fQueueNames.clear();
  // Each race gets a subfolder of its own: race 42 ends in "/42". GetUploadFolder returns this
  // longer path afterwards.
  fUploadFolder += utFormat(u"/%d", fRaceId);
  std::error_code ec;
  fs::create_directories(fs::path(fUploadFolder), ec);
  CWaitCursor wait;
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  manager->HideStatusWindow();
  manager->ShowProgressWindows();
  const std::u16string stamp = RacePhotoStampText();
  const int n = int(fPhotos.size());
  for (int k = 0; k < n; ++k) {
    // Counts the photos done before this one: with 8 photos, k = 2 shows 25 percent. With no
    // photos the loop is not entered, so n is never 0 in the division.
    manager->SetProgress(k * 100 / n, utFormat(u"Processing... %d / %d", k, n).c_str());
    // A name counts as taken when this run has given it out or when a photo or queue file of that
    // name is in the folder. The run's own list is needed because a failed copy may leave no file
    // to find. Its entries begin with "/", so the candidate is compared with one in front.
    const std::u16string name = NewRacePhotoName(QDateTime::currentMSecsSinceEpoch(), [&](const std::u16string& n) {
      for (const std::u16string& used : fQueueNames)
        if (used == u"/" + n) return true;
      std::error_code e;
      const fs::path photo = fs::path(fUploadFolder) / fs::path(n);
      return fs::exists(photo, e) || fs::exists(fs::path(photo.u16string() + u".txt"), e);
    });
    const std::u16string prepared = fUploadFolder + u"/" + name;
    const bool copied = CopyScaledPhoto(fPhotos[std::size_t(k)], prepared);
    // Added before the result is checked, so that entry k belongs to photo k even when copies
    // fail; the second loop relies on this.
    fQueueNames.push_back(u"/" + name);
    if (!copied) {
      Log(utFormat(u"open photo file failed :%s \n", prepared.c_str()));
      continue;
    }
    TurnAndStampRacePhoto(prepared, stamp);
  }
  // Runs only after all copies were tried, so no queue file is written while photos are still
  // being prepared. For the entry "/a.jpg" the file is "/a.jpg.txt" beside the copy, with the
  // source photo's path as its one line.
  for (int k = 0; k < n; ++k) {
    const std::u16string queuePath = fUploadFolder + fQueueNames[std::size_t(k)] + u".txt";
    CStdioFileEx queue;
    if (!queue.Open(queuePath.c_str(), CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeText)) {
      Log(utFormat(u"Create upload photo quene file failed %s/%s.txt \n", fUploadFolder.c_str(),
                   fQueueNames[std::size_t(k)].c_str()));
      continue;
    }
    try {
      queue.WriteString((fPhotos[std::size_t(k)] + u"\n").c_str());
      // Closed inside the try, so that a failure while closing also removes the queue file.
      queue.Close();
    } catch (const CFileException&) {
      // A queue file that names half a path would send the wrong photo.
      try {
        // Closed once more before the removal, since the failure may have come from WriteString
        // with the file still open; a second failure changes nothing.
        queue.Close();
      } catch (const CFileException&) {
      }
      fs::remove(fs::path(queuePath), ec);
      Log(utFormat(u"Create upload photo quene file failed %s/%s.txt \n", fUploadFolder.c_str(),
                   fQueueNames[std::size_t(k)].c_str()));
    }
  }
  manager->HideProgressWindows();
  manager->ShowStatusWindow();
  EndDialog(IDOK);
}
