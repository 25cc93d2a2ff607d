// The start-up and shutdown steps that belong to the sport database and its users: the manager opens
// the database, and the users file is read into (and written from) the manager's users list.
#include <filesystem>
#include <system_error>

#include "app/prod/win32/running/shell/UsersFile.h"
#include "app/prod/win32/running/shell/VEvozaraVod.h"
#include "app/prod/win32/running/sport/ProfileCmdObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/utShellOps.h"

namespace {

std::vector<CSportUser*> AllManagerUsers() {
  utList_C<CSportUser*> list;
  CSportProjMgr::GetInstance()->FindUsers(u"", list);
  std::vector<CSportUser*> users;
  for (utListNode_S* pos = list.GetHeadPosition(); pos;) users.push_back(list.GetNext(pos));
  return users;
}

// The users file's store over the sport manager's users list.
class SportUsersStore final : public UsersFileStore {
 public:
  bool HasUser(const std::u16string& email) override {
    for (const CSportUser* user : AllManagerUsers())
      if (user->GetEmail() == email) return true;
    return false;
  }

  // The profile command creates the user without a device name (it journals itself, makes the user
  // active and announces it); the file's fields are set on the user it made.
  bool AddUser(const UsersFileRecord& record) override {
    CProfileCmdObj* profiles = CProfileCmdObj::GetInstance();
    profiles->profileAddNewUser(u"", record.email);
    CSportUser* user = profiles->GetLastAddedUser();
    if (user == nullptr) return false;
    user->SetDeviceName(record.deviceName.c_str());
    user->SetNickName(record.nickName.c_str());
    user->SetPassword(record.password.c_str());
    if (record.facebook) {
      user->SetFacebookUser();
      user->SetFBUid(record.fbUid);
      user->SetFBAccessToken(record.fbAccessToken);
      user->SetFBATExpiry(record.fbExpiry);
    }
    return true;
  }

  std::vector<UsersFileRecord> AllUsers() override {
    std::vector<UsersFileRecord> out;
    for (const CSportUser* user : AllManagerUsers()) out.push_back(UsersFileRecordOf(*user));
    return out;
  }
};

}  // namespace

UsersFileRecord UsersFileRecordOf(const CSportUser& user) {
  UsersFileRecord record;
  record.deviceName = user.GetDeviceName();
  record.nickName = user.GetNickName();
  record.email = user.GetEmail();
  record.password = user.GetPassword();
  record.facebook = user.IsFacebookUser();
  record.fbUid = user.GetFBUid();
  record.fbAccessToken = user.GetFBAccToken();
  record.fbExpiry = user.GetFBATExpiry();
  return record;
}

int OpenSportDatabase(const std::u16string& programFolder, const std::u16string& workspaceFolder) {
  // The manager keeps its working copies in this folder and makes only the last level itself; on a
  // first start nothing has made the folders above it yet.
  std::error_code ec;
  std::filesystem::create_directories(ToFsPath(programFolder), ec);
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  manager->SetWorkspace(programFolder);
  return manager->Open(workspaceFolder.c_str());
}

void RestoreUsersFromFile(const std::u16string& path) {
  SportUsersStore store;
  RestoreUsers(path, store);
}

void SaveUsersToFile(const std::u16string& path) {
  SportUsersStore store;
  SaveUsers(path, store);
}

void SaveSportDatabase() { CSportProjMgr::GetInstance()->SaveAll(); }

void SetDefaultTrackTimeZone(int bias, bool dst, const std::u16string& name) {
  // Declared here so that this step needs nothing else of the sport records' headers.
  void SetSportTrackDefaultTimeZone(int bias, bool dst, const std::u16string& name);
  SetSportTrackDefaultTimeZone(bias, dst, name);
}
