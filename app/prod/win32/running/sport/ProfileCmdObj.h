#pragma once
// CProfileCmdObj: the command object through which users are added, removed and changed. Each method
// journals its call (without its arguments), works on the sport manager's users, announces the change
// as event 300 to every listener and answers {"return": "true"} or {"return": "false"}.
//
// The registered table only answers: a replayed journal line of these commands changes nothing.
#include <string>

#include "app/prod/win32/running/sport/SportObj.h"
#include "base/cmdObj.h"

class CSportUser;

constexpr int kProfileEventId = 300;

// The data of event 300; it lives only during the broadcast.
struct ProfileEventStru {
  int kind;          // 0 user added, 1 user removed, 2 user changed
  CSportUser* user;  // null for a removal
};

class CProfileCmdObj : public cmdObj_V {
 public:
  static CProfileCmdObj* GetInstance();
  ~CProfileCmdObj() override = default;
  void RegisterCommands() override;

  // A new user named email, made active, bound to the service's user id.
  cmdResult_S* profileAddNewUser(const std::u16string& uid, const std::u16string& email);
  cmdResult_S* profileRemoveUser(const std::u16string& email);
  // The same for exactly this user: several users may share an e-mail, and the first of them is not
  // always the one meant. A user the manager does not hold is left alone.
  cmdResult_S* profileRemoveUser(CSportUser* user);
  cmdResult_S* profileUpdateUserData(const std::u16string& email, const std::u16string& newEmail, bool male,
                                     const DateStru& birthDate, double height, double weight);

  // The user the last profileAddNewUser made, or null when it failed.
  CSportUser* GetLastAddedUser() const { return fLastAddedUser; }

 private:
  CProfileCmdObj() = default;
  cmdResult_S* RemoveExactUser(cmdResult_S& result, CSportUser* user);

  CSportUser* fLastAddedUser = nullptr;
};
