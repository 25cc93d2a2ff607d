#pragma once
// CDlgUploadRacePhoto: picks a country, one of the service's race dates there, the race and a folder
// of photos, and on Share prepares every photo for the upload: a scaled, upright, stamped copy in the
// user's upload folder and a queue file naming its source. Nothing is sent from here.
#include <string>
#include <utility>
#include <vector>

#include "app/prod/win32/running/shell/UiKit.h"

class CSportUser;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CDlgUploadRacePhoto : public CExtResizableDialog {
 public:
  enum : int { IDD = 145 };
  enum : int { kCountry = 1075, kDate = 1076, kRace = 1077, kFolder = 1048, kBrowse = 1078 };

  explicit CDlgUploadRacePhoto(QWidget* parent = nullptr);

  int DoModal();
  // Texts of the window and the lists, and the active user.
  BOOL OnInitDialog();

  void OnCountryChanged();
  void OnDateChanged();
  void OnRaceChanged();
  void OnChooseFolder();
  // Share: prepares the photos and ends with OK; does nothing while a list still shows its prompt.
  void OnOK();

  int GetRaceId() const { return fRaceId; }
  const std::u16string& GetUploadFolder() const { return fUploadFolder; }
  const std::vector<std::u16string>& GetPhotos() const { return fPhotos; }
  const std::vector<std::u16string>& GetQueueNames() const { return fQueueNames; }

 private:
  void ResetList(QComboBox* list, UINT prompt);

  QComboBox* fCountry;
  QComboBox* fDate;
  QComboBox* fRace;
  QLineEdit* fFolder;
  QPushButton* fBrowse;
  QPushButton* fShare;
  QPushButton* fCancel;
  std::vector<QLabel*> fLabels;  // over the country, date and race lists and the folder box

  int fCountryIndex = 0;
  int fRaceId = 0;
  std::u16string fUploadFolder;
  std::vector<std::pair<std::u16string, std::u16string>> fRaces;  // (id, name) in the answer's order
  std::vector<std::u16string> fPhotos;
  std::vector<std::u16string> fQueueNames;  // each with its leading separator
  CSportUser* fUser = nullptr;
};
