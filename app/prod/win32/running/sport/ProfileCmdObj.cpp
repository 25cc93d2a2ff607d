/*
 * Runs the add, remove and update of users as journaled commands. Each command finds or makes its
 * user through the sport manager, changes it, fires one event once the change is complete, and
 * hands back its own static result. The e-mail commands go through an exact-match search, and both
 * removals end in one shared routine.
 */
#include "app/prod/win32/running/sport/ProfileCmdObj.h"

#include <iterator>

#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/EventHub.h"

namespace {

// Ignores its arguments and hands back an untouched static result.
cmdResult_S* DispatchAddNewUser(const utJsonValue_C*) {
  static cmdResult_S result;
  return &result;
}

cmdResult_S* DispatchRemoveUser(const utJsonValue_C*) {
  static cmdResult_S result;
  return &result;
}

cmdResult_S* DispatchUpdateUserData(const utJsonValue_C*) {
  static cmdResult_S result;
  return &result;
}

const cmdTableEntry_S kProfileCommands[] = {
    {u"profileAddNewUser", &DispatchAddNewUser},
    {u"profileRemoveUser", &DispatchRemoveUser},
    {u"profileUpdateUserData", &DispatchUpdateUserData},
};

void Announce(int kind, CSportUser* user) {
  // The event lives on this stack frame, so a listener must copy what it needs before returning.
  ProfileEventStru event{kind, user};
  CEventHub::GetInstance().Fire(-1, kProfileEventId, &event);
}

// The first user whose key is exactly the e-mail, among those whose key contains it.
CSportUser* FindUserByEmail(const std::u16string& email) {
  utList_C<CSportUser*> users;
  CSportProjMgr::GetInstance()->FindUsers(email, users);
  for (utListNode_S* pos = users.GetHeadPosition(); pos;) {
    CSportUser* user = users.GetNext(pos);
    // With keys "joann" and "ann", a search for "ann" can list both; this comparison passes over
    // "joann".
    if (user->GetEmail() == email) return user;
  }
  return nullptr;
}

}  // namespace

CProfileCmdObj* CProfileCmdObj::GetInstance() {
  static CProfileCmdObj object;
  return &object;
}

void CProfileCmdObj::RegisterCommands() { RegisterTable(static_cast<int>(std::size(kProfileCommands)), kProfileCommands); }

cmdResult_S* CProfileCmdObj::profileAddNewUser(const std::u16string& uid, const std::u16string& email) {
  static cmdResult_S result;
  BeginCommand(result, u"profileAddNewUser", nullptr);
  // Stored before the check, so a failed creation also clears the user remembered from an earlier
  // call.
  fLastAddedUser = CSportProjMgr::GetInstance()->CreateUser(email, true);
  if (fLastAddedUser == nullptr) {
    result.SetReturn(2, false);
    return &result;
  }
  // The uid is kept as the device name, and set before the event so that listeners already see it.
  fLastAddedUser->SetDeviceName(uid.c_str());
  Announce(0, fLastAddedUser);
  result.SetReturn(1, true);
  return EndCommand(result);
}

cmdResult_S* CProfileCmdObj::profileRemoveUser(const std::u16string& email) {
  static cmdResult_S result;
  BeginCommand(result, u"profileRemoveUser", nullptr);
  return RemoveExactUser(result, FindUserByEmail(email));
}

cmdResult_S* CProfileCmdObj::profileRemoveUser(CSportUser* user) {
  static cmdResult_S result;
  BeginCommand(result, u"profileRemoveUser", nullptr);
  bool held = false;
  const utList_C<CSportUser*>& users = CSportProjMgr::GetInstance()->GetUsers();
  // Only pointer values are compared; the argument is not dereferenced before it is found in the
  // manager's list.
  for (utListNode_S* pos = users.GetHeadPosition(); pos && !held;) held = users.GetNext(pos) == user;
  return RemoveExactUser(result, held ? user : nullptr);
}

// Shared end of both removals, which have already begun the command on this result. A null user
// means nothing matched: the answer is false and no event goes out.
cmdResult_S* CProfileCmdObj::RemoveExactUser(cmdResult_S& result, CSportUser* user) {
  if (user == nullptr) {
    result.SetReturn(1, false);
    return EndCommand(result);
  }
  // Dropped before the removal, so GetLastAddedUser cannot return a user the manager has given up.
  if (fLastAddedUser == user) fLastAddedUser = nullptr;
  CSportProjMgr::GetInstance()->RemoveUser(user);
  Announce(1, nullptr);
  result.SetReturn(1, true);
  return EndCommand(result);
}

cmdResult_S* CProfileCmdObj::profileUpdateUserData(const std::u16string& email, const std::u16string& newEmail,
                                                   bool male, const DateStru& birthDate, double height,
                                                   double weight) {
  static cmdResult_S result;
  BeginCommand(result, u"profileUpdateUserData", nullptr);
  CSportUser* user = FindUserByEmail(email);
  if (user == nullptr) {
    result.SetReturn(1, false);
    return EndCommand(result);
  }
  // The key is touched only when it changes. The search above used the old e-mail, so this must
  // come after it.
  if (newEmail != email) user->SetEmail(newEmail.c_str());
  user->SetFemale(!male);
  user->SetHeight(height);
  user->SetWeight(weight);
  user->SetBirthDate(birthDate);
  // Fired once after all setters, so listeners never see a half-changed user.
  Announce(2, user);
  result.SetReturn(1, true);
  return EndCommand(result);
}
