#pragma once
// usrlog.dat: the local users and their service bindings, carried from one run to the next (the
// sport database is emptied at every start). One line per user, each field followed by ';':
//   device name; nick name; e-mail; password; 0;                                 (an e-mail user)
//   device name; nick name; e-mail; password; 1; Facebook id; token; expiry;     (a Facebook user)
// Written as UTF-16LE with FF FE and bare line feeds; read also as ANSI text and with CR LF.
//
// The password and the access token are protected fields (platform/protected_field.h); an unmarked
// one is an older file's plain value and is protected at the next write. A sealed field whose value is
// unchanged since it was read is written back exactly as stored, so that a field that did not open (no
// usable key, damage) comes back whole once its key reads again. A new value that cannot be sealed is
// never written in clear: the field stays as stored (empty for a new user), and the log says so once.
// In the free-text fields (device name, nick name, e-mail, Facebook id, expiry) ';', '%', CR and LF are
// written %3B, %25, %0D and %0A, so that a name with a ';' or a line break cannot shift the fields that
// follow it.
//
// The file is replaced whole: written beside it, flushed to disk and renamed over it, so a crash or a
// full disk leaves the old file or the new one, never a part.
#include <string>
#include <vector>

class CSportUser;

struct UsersFileRecord {
  std::u16string deviceName;
  std::u16string nickName;
  std::u16string email;
  std::u16string password;  // in clear, in memory only
  bool facebook = false;
  std::u16string fbUid;
  std::u16string fbAccessToken;  // in clear, in memory only
  std::u16string fbExpiry;
};

// Where the users live during the run: the sport manager's users list.
class UsersFileStore {
 public:
  virtual ~UsersFileStore() = default;
  // True when a user with exactly this e-mail is held.
  virtual bool HasUser(const std::u16string& email) = 0;
  // Creates the user (which becomes the active user) and sets its fields; false when none was created.
  virtual bool AddUser(const UsersFileRecord& record) = 0;
  // Every user, in the order of the manager's list.
  virtual std::vector<UsersFileRecord> AllUsers() = 0;
};

// Creates the users of the file's lines that the store does not hold yet, in file order. A missing or
// unreadable file creates nothing.
void RestoreUsers(const std::u16string& path, UsersFileStore& store);
// Writes every user of the store; false (the old file left as it was) when the file cannot be replaced.
bool SaveUsers(const std::u16string& path, UsersFileStore& store);

// One line of the file (without its line feed) and back; exposed for tests of the line form.
std::u16string FormatUsersFileLine(const UsersFileRecord& record);
UsersFileRecord ParseUsersFileLine(const std::u16string& line);
// The users file's form of a sport user, also a snapshot that a worker thread may keep.
UsersFileRecord UsersFileRecordOf(const CSportUser& user);
