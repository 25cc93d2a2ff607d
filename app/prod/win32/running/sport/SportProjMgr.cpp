/*
 * Brings the sport database up at start and keeps its users while the process runs. Open is a
 * fixed chain: find or migrate the folder, make it the workspace root, take the lock, open the
 * project, load; each step works on what the one before it set up. Loading fills the user list
 * first, then hands over to LoadTracksAndRecords, which matches tracks to those users. The user
 * list and the active-user pointer are the shared state that creating, removing and activating a
 * user keep in step. The progress helpers stand apart from this and touch only atomic window
 * handles.
 */
#include "app/prod/win32/running/sport/SportProjMgr.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "app/prod/win32/running/sport/DbSyncWait.h"
#include "app/prod/win32/running/sport/ProgressWindow.h"
#include "app/prod/win32/running/sport/SportDb.h"
#include "app/prod/win32/running/sport/SportLapPoint.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "base/utShellOps.h"
#include "platform/prompts.h"

namespace {

// A null handle is skipped, so callers can pass a slot that was never filled without checking it
// first.
void Show(HWND window, WPARAM how) {
  if (window != nullptr) SendMessage(window, WM_SHOWWINDOW, how, 0);
}

}  // namespace

// A function-local static is built once even when threads race for it, and is destroyed at exit.
// The tracks' own globals call this from their constructor to fix the order of destruction.
CSportProjMgr* CSportProjMgr::GetInstance() {
  static CSportProjMgr manager;
  return &manager;
}

// The release stores pair with the acquire loads in the functions below. The two handles are
// stored one after the other, so a reader in between can see the new bar with the old text; each
// is therefore tested on its own.
void CSportProjMgr::SetProgressWindows(HWND bar, HWND text) {
  fProgressBar.store(bar, std::memory_order_release);
  fProgressText.store(text, std::memory_order_release);
}

void CSportProjMgr::ShowProgressWindows() {
  Show(fProgressBar.load(std::memory_order_acquire), SW_SHOW);
  Show(fProgressText.load(std::memory_order_acquire), SW_SHOW);
}

void CSportProjMgr::HideProgressWindows() {
  Show(fProgressBar.load(std::memory_order_acquire), SW_HIDE);
  Show(fProgressText.load(std::memory_order_acquire), SW_HIDE);
}

// A null text is sent as an empty string, which clears the label instead of passing a null pointer
// in the message.
void CSportProjMgr::SetProgress(int position, const char16_t* text) {
  if (HWND bar = fProgressBar.load(std::memory_order_acquire)) SendMessage(bar, PBM_SETPOS, WPARAM(position), 0);
  if (HWND label = fProgressText.load(std::memory_order_acquire))
    SendMessage(label, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : u""));
}

void CSportProjMgr::ShowStatusWindow() { Show(fStatusWindow.load(std::memory_order_acquire), SW_SHOW); }

void CSportProjMgr::HideStatusWindow() { Show(fStatusWindow.load(std::memory_order_acquire), SW_HIDE); }

// Fifteen captions fill the fifteen slots of the array in order, so a caption's place in this list
// is its index.
CSportProjMgr::CSportProjMgr()
    : fSummaryCaptions{u"Total Distance",      u"Total Time",       u"Moving Time",     u"Average Speed",
                       u"Average Moving Speed", u"Average Pace",     u"Average Moving Pace", u"Max Speed",
                       u"Total Calories",      u"Average Heart Rate", u"Max Heart Rate", u"Average Cadence",
                       u"Total Ascent",        u"Total Descent",    u"Number of Activity"} {}

// Closing the descriptor gives up the database lock. In each loop GetNext moves pos on before the
// object is deleted, and RemoveAll then drops the list nodes, which hold plain pointers.
CSportProjMgr::~CSportProjMgr() {
  if (fLockFile >= 0) ::close(fLockFile);
  for (utListNode_S* pos = fUsers.GetHeadPosition(); pos;) delete fUsers.GetNext(pos);
  fUsers.RemoveAll();
  for (utListNode_S* pos = fLapPoints.GetHeadPosition(); pos;) delete fLapPoints.GetNext(pos);
  fLapPoints.RemoveAll();
  for (utListNode_S* pos = fRemovedLapPoints.GetHeadPosition(); pos;) delete fRemovedLapPoints.GetNext(pos);
  fRemovedLapPoints.RemoveAll();
}

void CSportProjMgr::SetWorkspace(const std::u16string& folder) { SportWorkspaceInit(folder); }

// Returns at once when the lock is already held. Otherwise the folder is made first, because the
// lock file lies inside it; a failure to make it is not checked here, since the open that follows
// then fails too.
bool CSportProjMgr::TakeLock(const std::u16string& dbFolder) {
  if (fLockFile >= 0) return true;
  std::error_code ec;
  std::filesystem::create_directories(ToFsPath(dbFolder), ec);
  const std::string path = (ToFsPath(dbFolder) / "single").string();
  // The file is never deleted: flock belongs to the open file, so a deleted and remade "single"
  // could be held by two processes at once.
  const auto tryLock = [this, &path] {
    // The descriptor is kept between attempts, so a retry repeats only the flock. O_CLOEXEC
    // matters because a child process inheriting the descriptor would keep the lock alive after
    // this process has ended.
    if (fLockFile < 0) fLockFile = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fLockFile < 0) return false;
    int rc;
    // LOCK_NB makes a held lock fail at once, which leaves the waiting to
    // WaitForDbSynchronization. A call interrupted by a signal is no refusal and is simply
    // repeated.
    do rc = ::flock(fLockFile, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
  };
  if (WaitForDbSynchronization(tryLock)) return true;
  // The field must go back to -1 here: the test at the top takes any open descriptor as a lock
  // already held.
  if (fLockFile >= 0) ::close(fLockFile);
  fLockFile = -1;
  return false;
}

// Stops at the first step that fails and returns that step's code. The lock is taken before the
// project is opened, so two instances do not have it open together.
int CSportProjMgr::Open(const char16_t* root) {
  if (root == nullptr) return 12;
  fRootFolder = root;
  const std::u16string dbFolder = MigrateDBFolder(fRootFolder);
  if (dbFolder.empty()) return 3;
  // Workspace codes 1 to 24 are moved up by one, so 1 becomes 2 and 24 becomes 25; a code outside
  // that range, such as 30 or -1, becomes 1.
  if (const int code = SportSetRootFolder(dbFolder); code != 0) return code >= 1 && code <= 24 ? code + 1 : 1;
  if (!TakeLock(dbFolder)) {
    // This only queues the quit message. Open still returns, and the caller has to stop on code
    // 10.
    PostQuitMessage(0);
    return 10;
  }
  // Success is judged by whether an active document exists afterwards.
  SportOpenProject(u"SportProjIndex");
  if (SportActiveDoc() == nullptr) {
    CurrentPrompts().MessageBox(nullptr, u"Can not open DB", u"", MB_OK);
    return 16;
  }
  LoadAll();
  return 0;
}

// Tries the cases in order: root is a file, root is missing, db.v5 exists, db.v4 exists, and last
// a flat workspace. The last two copy and leave the old data where it was.
std::u16string CSportProjMgr::MigrateDBFolder(const std::u16string& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Trailing slashes are cut, so "/data/" gives "/data/db.v5"; a lone "/" is kept because it is
  // the whole path.
  std::u16string trimmed = root;
  while (trimmed.size() > 1 && trimmed.back() == u'/') trimmed.pop_back();
  const fs::path rootPath = ToFsPath(trimmed);
  if (fs::is_regular_file(rootPath, ec)) return root;
  const fs::path oldFolder = rootPath / "db.v4";
  const fs::path newFolder = rootPath / "db.v5";
  const std::u16string result = FromFsPath(newFolder);
  // A new workspace has nothing to migrate. Only the root is made here; db.v5 itself is still
  // missing when its path is returned, and TakeLock creates it if need be.
  if (!fs::is_directory(rootPath, ec)) {
    fs::create_directories(rootPath, ec);
    return result;
  }
  // Once db.v5 exists it wins, and a db.v4 beside it is not looked at again.
  if (fs::is_directory(newFolder, ec)) return result;

  const std::unique_ptr<ProgressWindow> made = ShowProgressWindow(u"Updating DB format");
  ProgressWindow& window = *made;

  // The fresh folder is made inside the root so that the later rename stays on one file system.
  // mkdtemp writes the real name over the X characters, which is why the string must be writable
  // and is read again afterwards.
  std::string pattern = (rootPath / ".db.v5.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    window.Destroy();
    return {};
  }
  const fs::path fresh = pattern;
  bool copied = true;
  if (fs::is_directory(oldFolder, ec)) {
    fs::copy(oldFolder, fresh, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    copied = !ec;
  } else {
    // The names are gathered before any copying starts, which also gives the total that the
    // progress needs.
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(rootPath, ec)) {
      // Another start migrating at the same time keeps its copy in a ".db.v5.*" folder of its own.
      const std::string name = entry.path().filename().string();
      // The prefix also matches the folder just made for this copy, which would otherwise be
      // copied into itself.
      if (name == "db.v5" || name.rfind(".db.v5.", 0) == 0) continue;
      entries.push_back(entry.path());
    }
    copied = !ec;
    for (size_t i = 0; copied && i < entries.size(); ++i) {
      // The position is set before each copy: three entries show 0, 33 and 66.
      window.SetRangeAndPos(static_cast<int>(i * 100 / entries.size()), 100);
      fs::copy(entries[i], fresh / entries[i].filename(),
               fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
      copied = !ec;
    }
  }
  window.Destroy();
  // RENAME_NOREPLACE makes the rename fail when db.v5 has appeared meanwhile; a plain rename could
  // replace an empty folder.
  if (copied && ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, newFolder.c_str(), RENAME_NOREPLACE) == 0)
    return result;
  // Whoever finished first made a whole db.v5; a copy of ours that failed meanwhile does not matter.
  fs::remove_all(fresh, ec);
  const bool theirs = fs::is_directory(newFolder, ec);
  // The empty string makes Open return 3.
  return theirs ? result : std::u16string();
}

// Needs an open project with a store and a user type; without the first two the present list is
// left as it is.
void CSportProjMgr::LoadAll() {
  qzvProjDoc_C* doc = SportActiveDoc();
  if (doc == nullptr || doc->GetStore() == nullptr) return;
  fUsers.RemoveAll();
  fActiveUser = nullptr;
  qzvType_C* userType = GetUserType();
  if (userType == nullptr) return;
  qzvProjStore_C* store = doc->GetStore();
  for (qzvObj_C* r = store->GetFirst(kqzvPOI); r != nullptr; r = store->GetNext(r)) {
    auto* poi = static_cast<qzvPOI_C*>(r);
    // Deleted records remain in the store's sequence, and other kinds of POI share it, so both are
    // filtered out here.
    if (poi->IsDeleted() || poi->GetTypeID() != userType->GetID()) continue;
    auto* user = new CSportUser(poi);
    fUsers.AddTail(user);
    // If several records carry the active flag, the last one in store order becomes the active
    // user.
    if (user->IsActive()) fActiveUser = user;
  }
  // Must follow the loop above, because each track looks its owner up by record id in the user
  // list.
  LoadTracksAndRecords();
}

// Walks all users so that no more than one keeps the flag. Null clears it everywhere and leaves no
// active user.
int CSportProjMgr::SetActiveUser(CSportUser* user) {
  fActiveUser = user;
  for (utListNode_S* pos = fUsers.GetHeadPosition(); pos;) {
    CSportUser* each = fUsers.GetNext(pos);
    each->SetActiveFlag(each == user);
  }
  return 0;
}

// The filter is matched as a case-sensitive substring. The list is not cleared first, so the
// returned count includes what the caller had already put in it.
int CSportProjMgr::FindUsers(const std::u16string& filter, utList_C<CSportUser*>& list) const {
  for (utListNode_S* pos = fUsers.GetHeadPosition(); pos;) {
    CSportUser* user = fUsers.GetNext(pos);
    if (filter.empty() || user->GetEmail().find(filter) != std::u16string::npos) list.AddTail(user);
  }
  return list.GetCount();
}

CSportUser* CSportProjMgr::FindUserByRecordId(int id) const {
  for (utListNode_S* pos = fUsers.GetHeadPosition(); pos;) {
    CSportUser* user = fUsers.GetNext(pos);
    if (user->GetRecordId() == id) return user;
  }
  return nullptr;
}

// The record is created before the user object, so on a failure the list is unchanged and null is
// returned.
CSportUser* CSportProjMgr::CreateUser(const std::u16string& key, bool activate) {
  qzvProjDoc_C* doc = SportActiveDoc();
  if (doc == nullptr) return nullptr;
  qzvType_C* type = GetUserType();
  if (type == nullptr) return nullptr;
  qzvPOI_C* record = qzvCreatePOI(doc, key.c_str(), type, utPoint_S(-1, -1),
                                  utGeoPoint_S(-5000.0, -5000.0, -5000.0), nullptr, false);
  if (record == nullptr) return nullptr;
  auto* user = new CSportUser(record);
  fUsers.AddTail(user);
  if (activate) SetActiveUser(user);
  return user;
}

// Every reference goes before the object does: the active pointer, the links from the user's
// records, the stored record, the list entry and only then the memory. Null is accepted and does
// nothing.
int CSportProjMgr::RemoveUser(CSportUser* user) {
  if (user == nullptr) return 0;
  if (fActiveUser == user) fActiveUser = nullptr;
  // The user's tracks, days and equipment stay; they must not point at the freed user.
  ReleaseUserRecords(user);
  if (qzvPOI_C* record = user->GetRecord()) record->Delete();
  user->DetachRecord();
  fUsers.Remove(user);
  delete user;
  return 0;
}

// The users write their data first so that the project save includes it; the track databases are
// separate files and are saved last.
void CSportProjMgr::SaveAll() {
  for (utListNode_S* pos = fUsers.GetHeadPosition(); pos;) fUsers.GetNext(pos)->SaveData();
  SportSaveProject();
  SaveTrackDBFiles();
}

// The map does not own the records, and a second record of the same name takes the place of the
// first.
void CSportProjMgr::RegisterFoodRecord(CFoodRecord* record) {
  if (record != nullptr) fFoodRecords[record->name] = record;
}

// An entry holding null counts as missing. On false *value is untouched, and value may be null
// when only the answer matters.
bool CSportProjMgr::LookupObjectValue(void* key, void** value) const {
  const auto it = fObjectValues.find(key);
  if (it == fObjectValues.end() || it->second == nullptr) return false;
  if (value != nullptr) *value = it->second;
  return true;
}

std::u16string CSportProjMgr::MakeTempFolder() const { return MakeFreshTempFolder(); }
