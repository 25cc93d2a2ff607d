// The start-up and shutdown steps that belong to the sport database and its users: the manager opens
// the database, and the users file is read into (and written from) the manager's users list.
#include "app/prod/win32/running/shell/UsersFile.h"
#include "app/prod/win32/running/shell/VEvozaraVod.h"
#include "app/prod/win32/running/sport/ProfileCmdObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"

namespace {

// The users file's store over the sport manager's users list.
class SportUsersStore : public UsersFileStore {
 public:
  bool HasUser(const std::u16string& email) override {
    const utList_C<CSportUser*>& users = CSportProjMgr::GetInstance()->GetUsers();
    for (utListNode_S* pos = users.GetHeadPosition(); pos;)
      if (users.GetNext(pos)->GetEmail() == email) return true;
    return false;
  }

  bool AddUser(const UsersFileRecord& record) override {
    CProfileCmdObj* profiles = CProfileCmdObj::GetInstance();
    if (profiles->profileAddNewUser(record.deviceName, record.email)->status != 1) return false;
    CSportUser* user = profiles->GetLastAddedUser();
    if (user == nullptr) return false;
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
    const utList_C<CSportUser*>& users = CSportProjMgr::GetInstance()->GetUsers();
    for (utListNode_S* pos = users.GetHeadPosition(); pos;) {
      const CSportUser* user = users.GetNext(pos);
      UsersFileRecord record;
      record.deviceName = user->GetDeviceName();
      record.nickName = user->GetNickName();
      record.email = user->GetEmail();
      record.password = user->GetPassword();
      record.facebook = user->IsFacebookUser();
      record.fbUid = user->GetFBUid();
      record.fbAccessToken = user->GetFBAccToken();
      record.fbExpiry = user->GetFBATExpiry();
      out.push_back(std::move(record));
    }
    return out;
  }
};

}  // namespace

int OpenSportDatabase(const std::u16string& programFolder, const std::u16string& workspaceFolder) {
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

void SetDefaultTrackTimeZone(int, bool, const std::u16string&) {}
